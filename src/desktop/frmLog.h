#pragma once

#include <QWidget>

class Clock;
class QPlainTextEdit;

// The activity log window. Closing it only hides it, unless bQuit is set.
class frmLog final : public QWidget {
    Q_OBJECT

public:
    frmLog(QWidget* owner, const Clock& clock);

    bool bQuit = false;
    QPlainTextEdit* txtLog = nullptr;

    // The log becomes the timestamp followed by the entry, replacing what it held.
    void StartLog(const QString& entry);
    // The log gets CR LF, the timestamp and the entry at its end.
    void AppendLog(const QString& entry);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const Clock& clock;
};
