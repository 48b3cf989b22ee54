#pragma once

#include <QObject>
#include <QString>

namespace platform {

// A way of telling the user something outside the program's windows: the
// desktop's notification service, or a balloon at the tray icon.
class Notifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows a notification; `tag` comes back with Clicked. False when this way
    // of notifying is not there right now, so that another can be tried.
    virtual bool Show(const QString& summary, const QString& body, quint64 tag) = 0;

signals:
    // The user clicked the notification shown with this tag.
    void Clicked(quint64 tag);
    // A notification that Show took could not be shown after all, so that
    // another way can be tried.
    void NotShown(const QString& summary, const QString& body, quint64 tag);
};

} // namespace platform
