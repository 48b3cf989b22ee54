#pragma once

#include "desktop/LogText.h"

#include <QListView>
#include <QTimer>
#include <QWidget>

class Clock;

// The log's text box: a read-only view of a LogText, one line per entry, that
// asks for the lines it draws only, so the log is held once, in its LogText.
// Copy (the key, or the item of the view's context menu) puts the selected
// lines on the clipboard.
class LogView final : public QListView {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent);

    // The lines, joined by line feeds.
    QString toPlainText() const;
    // Puts the selected lines on the clipboard, oldest first.
    void CopySelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The activity log window. It is created hidden with the first entry and lives
// until shutdown; a close request only hides it, unless bQuit is set. The log
// text is kept in a LogText; the read-only txtLog shows it, each entry on its
// own line, and follows new entries while it shows the last. Every entry is
// also written to standard output.
class frmLog final : public QWidget {
    Q_OBJECT

public:
    frmLog(QWidget* owner, const Clock& clock);

    bool bQuit = false;
    LogView* txtLog = nullptr;

    // The log becomes the timestamp followed by the entry, replacing what it held.
    void StartLog(const QString& entry);
    // The log gets CR LF, the timestamp and the entry at its end.
    void AppendLog(const QString& entry);

    // The visit history that the log's menu opens.
    void SetHistoryPath(const QString& path);

    const LogText& Text() const { return text; }

    QAction* mnuCopy = nullptr;
    QAction* mnuOpenHistory = nullptr;

signals:
    // Each entry as written, timestamp first, as the log shows it.
    void EntryWritten(const QString& entry);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Form_Resize();
    // Whether the view shows the last entry it has laid out.
    bool ShowsLastEntry() const;
    void Write(const QString& entry);
    // Opens the history file in the desktop's program for it; says so in the log when it cannot.
    void OpenHistory();

    // Shows the entries that came since the last time, scrolled to the newest
    // while the view showed the last one.
    void ShowNewEntries();

    LogText text;
    QString historyPath;
    // While shown, new entries wait this long at most before the view shows them.
    static constexpr int kPublishMs = 250;
    QTimer publishTimer;
    bool followOnShow = true; // the view showed the last entry when it was hidden
};
