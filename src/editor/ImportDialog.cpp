/*
 * Lays out what an import found in three counted lists, with one set of settings for the new jobs,
 * and leaves the job table alone until OK. The constructor builds the widgets and keeps only the
 * callback and the three inputs. accept reads those inputs, hands them to the callback and closes
 * the dialog only when neither step returns a message.
 */
#include "editor/ImportDialog.h"

#include "editor/JobCommands.h"
#include "jobs/UrlText.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One group of the dialog: a caption that counts its rows, and the rows.
void AddGroup(QVBoxLayout* layout, const char* name, const QString& caption, const QStringList& rows)
{
    auto* label = new QLabel(caption);
    auto* list = new QListWidget;
    list->setObjectName(QLatin1String(name));
    // The ampersand marks the shortcut key in the caption and would be noise to a screen reader.
    list->setAccessibleName(label->text().remove(QLatin1Char('&')));
    list->setUniformItemSizes(true); // thousands of rows are not each measured
    list->addItems(rows);
    label->setBuddy(list);
    layout->addWidget(label);
    // An empty group gets no stretch and its list is hidden, so only its caption with the count 0
    // stays and the other lists share the height.
    layout->addWidget(list, rows.isEmpty() ? 0 : 1);
    list->setVisible(!rows.isEmpty());
}

} // namespace

ImportDialog::ImportDialog(const ImportFound& found, const ImportDefaults& defaults, AddJobs add_, QWidget* parent)
    : QDialog(parent)
    , add(std::move(add_))
{
    setObjectName(QStringLiteral("ImportDialog"));
    setWindowTitle(QStringLiteral("Import Jobs"));
    auto* layout = new QVBoxLayout(this);

    QStringList fresh;
    fresh.reserve(found.jobs.size());
    for (const ImportedJob& job : found.jobs)
        fresh << UrlForDisplay(job.url);
    AddGroup(layout, "NewJobs", QStringLiteral("&New addresses, added at the end of the list: %L1").arg(fresh.size()), fresh);

    auto* settings = new QGroupBox(QStringLiteral("Settings of the new jobs, where the file gives none"));
    settings->setObjectName(QStringLiteral("ImportSettings"));
    auto* form = new QFormLayout(settings);
    enabled = new QCheckBox(QStringLiteral("&Enabled"));
    enabled->setObjectName(QStringLiteral("ImportEnabled"));
    enabled->setChecked(defaults.enabled);
    lower = new QLineEdit(QString::number(defaults.lower));
    lower->setObjectName(QStringLiteral("ImportLower"));
    lower->setAccessibleName(QStringLiteral("Lower bound, minutes"));
    upper = new QLineEdit(QString::number(defaults.upper));
    upper->setObjectName(QStringLiteral("ImportUpper"));
    upper->setAccessibleName(QStringLiteral("Upper bound, minutes"));
    auto* bounds = new QHBoxLayout;
    bounds->addWidget(lower);
    bounds->addWidget(new QLabel(QStringLiteral("-")));
    bounds->addWidget(upper);
    form->addRow(enabled);
    auto* interval = new QLabel(QStringLiteral("&Interval:"));
    interval->setBuddy(lower);
    form->addRow(interval, bounds);
    layout->addWidget(settings);
    // With no new jobs there is nothing to set, so this group is disabled, as is the OK button
    // below.
    settings->setEnabled(!found.jobs.isEmpty());

    QStringList rejected;
    for (const RejectedLine& line : found.rejected)
        rejected << (line.line > 0 ? QStringLiteral("Line %1: %2 \u2014 %3").arg(line.line).arg(line.text, line.reason)
                                   : QStringLiteral("%1 \u2014 %2").arg(line.text, line.reason));
    AddGroup(layout, "KnownJobs", QStringLiteral("In the &list already, left out: %L1").arg(found.known.size()), found.known);
    AddGroup(layout, "RejectedLines", QStringLiteral("No web &addresses, left out: %L1").arg(rejected.size()), rejected);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("ImportButtons"));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!found.jobs.isEmpty());
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ImportDialog::reject);
    resize(560, 420);
}

void ImportDialog::accept()
{
    const std::variant<Bounds, QString> bounds = ReadBounds(lower->text(), upper->text());
    const QString* refusal = std::get_if<QString>(&bounds);
    // A refusal from ReadBounds skips the callback, so std::get<Bounds> runs only when the variant
    // holds bounds.
    std::optional<QString> failure = refusal ? std::optional(*refusal) : std::nullopt;
    if (!failure)
        failure = add({enabled->isChecked(), std::get<Bounds>(bounds).lower, std::get<Bounds>(bounds).upper});
    // Returning before QDialog::accept keeps the dialog open with the typed values, so the user
    // can correct them and press OK again.
    if (failure) {
        platform::ShowMessage(*failure);
        return;
    }
    QDialog::accept();
}
