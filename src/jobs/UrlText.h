#pragma once

#include <QString>

// A job's URL as the program shows it (log, tooltips, notifications, history):
// the password in its user info, if any, becomes "***"; every other character
// stays as the user typed it. The job file and the URL box keep the URL itself.
QString UrlForDisplay(const QString& url);
