#pragma once

#include "desktop/LogText.h"

#include <QWidget>

class Clock;
class QPlainTextEdit;

// The activity log window. It is created hidden with the first entry and lives
// until shutdown; a close request only hides it, unless bQuit is set. The log
// text is kept in a LogText; the read-only txtLog shows it, each entry on its
// own line, and every entry is also written to standard output.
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

    const LogText& Text() const { return text; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Form_Resize();

    LogText text;
};
