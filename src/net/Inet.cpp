#include "net/Inet.h"

#include "jobs/UrlText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// A whole transfer in a thread of its own, with its own event loop; the calling
// thread waits for that thread, so none of its events run meanwhile.
std::pair<TransferOutcome, QByteArray> TransferBlocking(const QString& text, int timeoutMs, qint64 maxBytes)
{
    const std::optional<QUrl> url = WebUrl(text);
    if (!url)
        return {{0, {}, TransferFailures::kUnsupportedUrl}, {}};
    TransferOutcome outcome;
    QByteArray body;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QEventLoop loop;
        new HttpTransfer(
            *url, std::min(timeoutMs, Inet::kLifeLimitMs), maxBytes, [&body](QByteArrayView chunk) { body += chunk; },
            [&](const TransferOutcome& result) {
                outcome = result;
                loop.quit();
            },
            &loop);
        loop.exec();
    }));
    thread->start();
    thread->wait();
    if (outcome.failure)
        body.clear();
    return {outcome, body};
}

} // namespace

Inet::Inet(QObject* parent)
    : QObject(parent)
    , transfers(new QObject)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    network.setObjectName(QStringLiteral("Inet network"));
    transfers->moveToThread(&network);
    network.start();
}

// The transfers still running go, and close their connections, before the
// thread ends; what they had already told never reaches this object.
Inet::~Inet()
{
    EndFetches();
    transfers->deleteLater(); // when the thread ends
    network.quit();
    network.wait();
}

quint64 Inet::Fetch(const QString& text)
{
    const quint64 serial = ++lastFetch;
    underWay.insert(serial);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const std::optional<QUrl> url = WebUrl(text);
    if (!url) {
        // Nothing to wait for; the end is reported through the event loop.
        QMetaObject::invokeMethod(
            this, [this, serial] { EndFetch(serial, {0, {}, TransferFailures::kUnsupportedUrl}, 0); },
            Qt::QueuedConnection);
        return serial;
    }
    // The transfer runs in the network thread, so that nothing this thread does
    // (a blocking fetch, a busy window) holds it up or adds to its time.
    QMetaObject::invokeMethod(transfers, [this, serial, sinceStart, url = *url] {
        new HttpTransfer(
            url, kLifeLimitMs, -1, [](QByteArrayView) {},
            [this, serial, sinceStart](const TransferOutcome& outcome) {
                QMetaObject::invokeMethod(
                    this, [this, serial, outcome, elapsedMs = sinceStart.elapsed()] { EndFetch(serial, outcome, elapsedMs); },
                    Qt::QueuedConnection);
            },
            transfers);
    });
    return serial;
}

void Inet::EndFetches()
{
    // Deleting a transfer closes its connection; its end is never told.
    underWay.clear();
    QMetaObject::invokeMethod(transfers, [this] { qDeleteAll(transfers->children()); }, Qt::BlockingQueuedConnection);
}

void Inet::TellEndedFetches()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Inet::EndFetch(quint64 serial, const TransferOutcome& outcome, qint64 elapsedMs)
{
    if (!underWay.remove(serial))
        return; // ended by EndFetches
    if (outcome.failure)
        ReportFailure(*outcome.failure, serial);
    emit FetchEnded(serial, outcome, elapsedMs);
}

std::optional<QByteArray> Inet::FetchBytes(const QString& url, int timeoutMs, qint64 maxBytes)
{
    auto [outcome, body] = TransferBlocking(url, timeoutMs, maxBytes);
    if (outcome.failure) {
        // The error state reaches its handler through the event loop, once the caller is done.
        QMetaObject::invokeMethod(this, [this, failure = *outcome.failure] { ReportFailure(failure); },
                                  Qt::QueuedConnection);
        return std::nullopt;
    }
    return body;
}

std::optional<QString> Inet::FetchText(const QString& url, int timeoutMs, qint64 maxBytes)
{
    const std::optional<QByteArray> body = FetchBytes(url, timeoutMs, maxBytes);
    if (!body)
        return std::nullopt;
    return QString::fromUtf8(*body);
}

qint32 Inet::ResponseCode() const
{
    return responseCode;
}

QString Inet::ResponseText() const
{
    return responseText;
}

quint64 Inet::ResponseFetch() const
{
    return responseFetch;
}

void Inet::ReportFailure(const TransferFailure& failure, quint64 fetch)
{
    responseCode = failure.code;
    responseText = failure.text;
    responseFetch = fetch;
    emit StateChanged(kErrorState);
}
