#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A job's URL as a visit reads it: only web addresses are fetched, and an
// address without a scheme means http.
std::optional<QUrl> WebUrl(const QString& text);

// Whether the text holds a line break or another control character, which no
// job's address may hold: it would split the address's line in the job file.
bool HoldsControlCharacter(QStringView text);

// A job's URL as the program shows it (log, tooltips, notifications, history):
// the password in its user info, if any, becomes "***"; every other character
// stays as the user typed it. The user info is found as WebUrl finds it; in
// text that is no web address, everything between the first ":" after the
// scheme (or the start) and the last "@" before the path is masked. The job
// file and the URL box keep the URL itself.
QString UrlForDisplay(const QString& url);
