#include "platform/DesktopNotifications.h"

#include "support/QtPrint.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A small notification service of the test's own, in a thread of its own so
// that it answers while the caller waits in a blocking call.
class NotificationService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    struct Behaviour {
        bool holdCapabilities = false; // answers the question for them only when told to
        bool refuseNotify = false;     // answers each notification with an error
        bool ignoreNotify = false;     // answers no notification
        uint firstId = 41;             // the id of the first notification it is given
    };

    NotificationService(QStringList capabilities_, Behaviour behaviour_)
        : capabilities(std::move(capabilities_))
        , behaviour(behaviour_)
    {
    }

    QList<Call> Calls() const
    {
        const QMutexLocker lock(&mutex);
        return calls;
    }
    int CapabilityQuestions() const
    {
        const QMutexLocker lock(&mutex);
        return capabilityQuestions;
    }
    // In the service's thread: answers the question held back.
    void AnswerCapabilities() { QDBusConnection(heldOn).send(held.createReply(capabilities)); }

public slots:
    QStringList GetCapabilities()
    {
        const QMutexLocker lock(&mutex);
        ++capabilityQuestions;
        if (behaviour.holdCapabilities) {
            setDelayedReply(true);
            held = message();
            heldOn = connection().name();
        }
        return capabilities;
    }
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        const QMutexLocker lock(&mutex);
        calls.append({app, icon, summary, body, actions, hints});
        if (behaviour.refuseNotify)
            sendErrorReply(QDBusError::Failed, "the screen is locked");
        if (behaviour.ignoreNotify)
            setDelayedReply(true);
        return behaviour.firstId - 1 + static_cast<uint>(calls.size());
    }

private:
    const QStringList capabilities;
    const Behaviour behaviour;
    mutable QMutex mutex;
    QList<Call> calls;
    int capabilityQuestions = 0;
    QDBusMessage held;
    QString heldOn; // the name of the connection it came on
};

// A private session bus for this test program, in a temporary folder.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            return;
        folder = new QTemporaryDir;
        daemon = new QProcess;
        address = "unix:path=" + folder->path() + "/bus";
        // A session bus that knows no services to start, so none of the machine's
        // notification services is started on it.
        QFile config(folder->path() + "/bus.conf");
        config.open(QIODevice::WriteOnly);
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        // The daemon runs apart from this process and its pipes; its pid comes back on the last line.
        daemon->start("dbus-daemon", {"--config-file=" + config.fileName(), "--fork", "--nopidfile",
                                      "--print-pid=1", "--address=" + address});
        daemon->waitForFinished(10000);
        daemonPid = daemon->readAllStandardOutput().trimmed().toLongLong();
        // The program's session bus is this one from its first use on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    static void TearDownTestSuite()
    {
        if (daemonPid > 0)
            ::kill(static_cast<pid_t>(daemonPid), SIGTERM);
        delete daemon;
        delete folder;
    }

    void SetUp() override
    {
        if (!daemon)
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/bootstrap installs it)";
        thread.start();
    }

    void TearDown() override
    {
        StopService();
        thread.quit();
        thread.wait();
    }

    void StopService()
    {
        if (!service)
            return;
        QMetaObject::invokeMethod(service, [this] {
            bus().unregisterService(kService);
            bus().unregisterObject(kPath);
            delete service;
            QDBusConnection::disconnectFromBus("service");
        }, Qt::BlockingQueuedConnection);
        service = nullptr;
    }

    static QDBusConnection bus() { return QDBusConnection::connectToBus(address, "service"); }

    // Starts the service, with these capabilities, on its own connection to the bus.
    void StartService(const QStringList& capabilities, NotificationService::Behaviour behaviour = {})
    {
        service = new NotificationService(capabilities, behaviour);
        service->moveToThread(&thread);
        QMetaObject::invokeMethod(service, [this] {
            ASSERT_TRUE(bus().registerObject(kPath, service, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(bus().registerService(kService));
        }, Qt::BlockingQueuedConnection);
    }

    bool WaitForCalls(int count)
    {
        return QTest::qWaitFor([&] { return service->Calls().size() >= count; }, 5000);
    }

    // The user clicks a notification (or one of its buttons): the service tells
    // whoever listens. Sent from the service's thread, the signal comes after
    // the service's answers to the notifications it was given before.
    void Click(uint id, const QString& action)
    {
        QMetaObject::invokeMethod(service, [id, action] {
            QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
            signal << id << action;
            bus().send(signal);
        }, Qt::BlockingQueuedConnection);
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline QProcess* daemon = nullptr;
    static inline qint64 daemonPid = 0;
    static inline QString address;
    QThread thread;
    NotificationService* service = nullptr;
};

TEST_F(DesktopNotificationsTest, WithoutAServiceNothingIsShownAndTheCallerTriesAnotherWay)
{
    platform::DesktopNotifications notifications;
    QSignalSpy notShown(&notifications, &platform::Notifier::NotShown);
    if (notifications.Show("a", "b", 1)) // the bus is asked without waiting
        ASSERT_TRUE(notShown.wait(5000));
    ASSERT_EQ(notShown.size(), 1);
    EXPECT_EQ(notShown.at(0), (QVariantList{"a", "b", quint64(1)}));
    EXPECT_FALSE(notifications.Show("a", "b", 2)) << "known to be missing now";
}

TEST_F(DesktopNotificationsTest, NothingWaitsForTheServiceWhichIsAskedOnceEachTimeItStarts)
{
    StartService({"actions", "body"}, {.holdCapabilities = true});
    platform::DesktopNotifications notifications;
    QSignalSpy clicked(&notifications, &platform::Notifier::Clicked);
    ASSERT_TRUE(notifications.Show("first", "", 1));
    ASSERT_TRUE(notifications.Show("second", "", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->CapabilityQuestions() == 1; }, 5000));
    // Show has returned before the service answered; its notifications wait for the answer.
    QMetaObject::invokeMethod(service, [this] { service->AnswerCapabilities(); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(service->Calls()[0].summary, "first");
    EXPECT_EQ(service->Calls()[1].actions, (QStringList{"default", "Show"}));
    ASSERT_TRUE(notifications.Show("third", "", 3));
    ASSERT_TRUE(WaitForCalls(3));
    EXPECT_EQ(service->CapabilityQuestions(), 1);
    Click(43, "default");
    ASSERT_TRUE(clicked.wait(5000)) << "the ids of the notifications have come back";

    // A restarted service is asked again, and the ids of the one before are
    // forgotten: another program's notification may have them now.
    StopService();
    StartService({"body"}, {.firstId = 51});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->CapabilityQuestions() == 1; }, 5000));
    Click(41, "default"); // another program's notification
    ASSERT_TRUE(notifications.Show("fourth", "", 4));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_TRUE(service->Calls()[0].actions.isEmpty()) << "the new service's capabilities";
    Click(51, "default");
    ASSERT_TRUE(clicked.wait(5000));
    ASSERT_EQ(clicked.size(), 2) << "the click on another program's notification came before";
    EXPECT_EQ(clicked.at(1).at(0).toULongLong(), 4u);
}

TEST_F(DesktopNotificationsTest, ANotificationTheServiceRefusesIsLeftToAnotherWay)
{
    StartService({"body"}, {.refuseNotify = true});
    platform::DesktopNotifications notifications;
    QSignalSpy notShown(&notifications, &platform::Notifier::NotShown);
    ASSERT_TRUE(notifications.Show("s", "b", 5));
    ASSERT_TRUE(notShown.wait(5000));
    EXPECT_EQ(notShown.at(0), (QVariantList{"s", "b", quint64(5)}));
}

TEST_F(DesktopNotificationsTest, ANotificationLeftUnansweredIsNotShownAnotherWay)
{
    // A busy service may show a notification that it answers late or never:
    // another way of notifying would show it twice.
    StartService({"body"}, {.ignoreNotify = true});
    platform::DesktopNotifications notifications;
    QSignalSpy notShown(&notifications, &platform::Notifier::NotShown);
    QSignalSpy clicked(&notifications, &platform::Notifier::Clicked);
    ASSERT_TRUE(notifications.Show("s", "b", 5));
    ASSERT_TRUE(WaitForCalls(1));
    // It ends without an answer, which the bus then gives for it, ahead of
    // everything about the next service and its notification's click.
    StopService();
    StartService({"body"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->CapabilityQuestions() == 1; }, 5000));
    ASSERT_TRUE(notifications.Show("t", "b", 6));
    ASSERT_TRUE(WaitForCalls(1));
    Click(41, "default");
    ASSERT_TRUE(clicked.wait(5000));
    EXPECT_EQ(clicked.at(0).at(0).toULongLong(), 6u);
    EXPECT_TRUE(notShown.isEmpty());
}

TEST_F(DesktopNotificationsTest, TheServiceGetsTheTextAsPlainTextAndAClickComesBackWithItsTag)
{
    StartService({"actions", "body", "body-markup"});
    platform::DesktopNotifications notifications;
    QSignalSpy clicked(&notifications, &platform::Notifier::Clicked);
    ASSERT_TRUE(notifications.Show("http://a.test/ is failing: 503", "http://b.test/?x=1&y=<2> is failing", 7));
    ASSERT_TRUE(WaitForCalls(1));
    const NotificationService::Call call = service->Calls().first();
    EXPECT_EQ(call.app, "Tolvar");
    EXPECT_EQ(call.icon, "tolvar");
    EXPECT_EQ(call.summary, "http://a.test/ is failing: 503");
    EXPECT_EQ(call.body, "http://b.test/?x=1&amp;y=&lt;2&gt; is failing") << "a service that reads markup sees text";
    EXPECT_EQ(call.actions, (QStringList{"default", "Show"}));
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "org.tolvar.Tolvar");

    Click(99, "default"); // someone else's
    Click(41, "other");
    Click(41, "default");
    ASSERT_TRUE(clicked.wait(5000));
    ASSERT_EQ(clicked.size(), 1) << "the signals before it came before it";
    EXPECT_EQ(clicked.at(0).at(0).toULongLong(), 7u);
}

TEST_F(DesktopNotificationsTest, AServiceWithoutMarkupOrActionsGetsTheTextAsItIs)
{
    StartService({"body"});
    platform::DesktopNotifications notifications;
    ASSERT_TRUE(notifications.Show("s", "x=1&y=<2>", 1));
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(service->Calls().first().body, "x=1&y=<2>");
    EXPECT_TRUE(service->Calls().first().actions.isEmpty());
}

} // namespace

#include "DesktopNotificationsTest.moc"
