// The CPU time of what a user does with many jobs at once, with the options
// window shown and 10,000 jobs in it:
// - the import of 10,000 addresses pasted as text: read and shown in the import
//   dialog, then added and saved on OK. Goal: under a second in all;
// - Save Changes over 10,000 selected jobs (a new upper bound for all). Goal:
//   under a second;
// - one keystroke in the filter box. Goal: under 50 ms;
// - and, for the record, Delete of the rows a filter shows: rows scattered over
//   the list, many runs of neighbours.
// Each figure is the best of three rounds, each in a fresh window over its
// own temporary folder.
//
//     bench_editor_bulk_edit [JOBS]     (default: 10000)

#include "app/frmMain.h"
#include "editor/ImportDialog.h"
#include "jobs/JobFile.h"
#include "platform/MessageBox.h"
#include "support/Measure.h"
#include "support/TempHome.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Figures {
    double importShownMs = 0;
    double importAddedMs = 0;
    double saveChangesMs = 0;
    double filterKeyMs = 0;
    double deleteMs = 0;
};

QString Addresses(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("http://host%1.example/a/path/to/a/page?job=%1\n").arg(i);
    return text;
}

double CpuMs() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) * 1000; }

Figures Round(int count)
{
    Figures figures;
    TempHome home;
    SystemClock clock;
    MersenneRandom random;
    auto window = std::make_unique<frmMain>(TestContext(home.ProgramPath(), clock, random));
    if (!window->Form_Load())
        std::abort();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 30000))
        std::abort();
    QCoreApplication::processEvents();

    const QString text = Addresses(count);
    double start = CpuMs();
    window->ImportJobsFromText(text);
    auto* dialog = window->findChild<ImportDialog*>();
    if (!dialog || !QTest::qWaitForWindowExposed(dialog, 30000))
        std::abort();
    QCoreApplication::processEvents();
    figures.importShownMs = CpuMs() - start;

    start = CpuMs();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCoreApplication::processEvents();
    figures.importAddedMs = CpuMs() - start;
    if (window->List1->count() != count)
        std::abort();

    window->List1->selectAll();
    QCoreApplication::processEvents();
    window->Text2[1]->setText(QStringLiteral("90"));
    start = CpuMs();
    window->cmdSave_Click();
    QCoreApplication::processEvents();
    figures.saveChangesMs = CpuMs() - start;
    if (window->Jobs.Slot(count - 1).upper != 90)
        std::abort();

    // A filter that leaves a tenth of the rows, then one more character.
    window->txtFilter->setText(QStringLiteral("host1"));
    QCoreApplication::processEvents();
    start = CpuMs();
    QTest::keyClick(window->txtFilter, Qt::Key_2);
    QCoreApplication::processEvents();
    figures.filterKeyMs = CpuMs() - start;

    // Delete of every row the filter shows (asked once, answered Yes).
    window->txtFilter->setText(QStringLiteral("5"));
    window->List1->selectAll(); // the shown rows
    QCoreApplication::processEvents();
    const int shown = window->SelectedRows().size();
    start = CpuMs();
    window->cmdDelete_Click();
    QCoreApplication::processEvents();
    figures.deleteMs = CpuMs() - start;
    if (shown == 0 || window->List1->count() != count - shown)
        std::abort();

    window->ShutDown();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetMessageSink([](const QString&) {});
    platform::SetQuestionSink([](const QString&) { return true; });
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    Round(100); // what Qt sets up once
    Figures best;
    for (int round = 0; round < 3; ++round) {
        const Figures figures = Round(count);
        const auto least = [round](double& kept, double now) { kept = round == 0 ? now : std::min(kept, now); };
        least(best.importShownMs, figures.importShownMs);
        least(best.importAddedMs, figures.importAddedMs);
        least(best.saveChangesMs, figures.saveChangesMs);
        least(best.filterKeyMs, figures.filterKeyMs);
        least(best.deleteMs, figures.deleteMs);
    }
    std::printf("%d jobs, options window shown, CPU ms (best of 3):\n", count);
    std::printf("  import: read and shown %.0f, added and saved %.0f, in all %.0f (goal < 1000)\n", best.importShownMs,
                best.importAddedMs, best.importShownMs + best.importAddedMs);
    std::printf("  Save Changes over all of them: %.0f (goal < 1000)\n", best.saveChangesMs);
    std::printf("  one keystroke in the filter: %.1f (goal < 50)\n", best.filterKeyMs);
    std::printf("  Delete of the rows a filter shows: %.0f\n", best.deleteMs);
    const bool met = best.importShownMs + best.importAddedMs < 1000 && best.saveChangesMs < 1000 && best.filterKeyMs < 50;
    return met ? 0 : 1;
}
