#pragma once

#include "editor/JobImport.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;

// Shows what an import found before anything changes: the new addresses with
// one Enabled flag and one pair of bounds for all of them, the addresses that
// the list holds already, and the lines that are no web addresses. OK hands
// the settings to `add`, which adds the jobs in one step or returns why it
// cannot; the dialog then stays open with the message shown.
class ImportDialog final : public QDialog {
    Q_OBJECT

public:
    using AddJobs = std::function<std::optional<QString>(const ImportDefaults&)>;

    ImportDialog(const ImportFound& found, const ImportDefaults& defaults, AddJobs add, QWidget* parent);

    void accept() override;

private:
    AddJobs add;
    QCheckBox* enabled = nullptr;
    QLineEdit* lower = nullptr;
    QLineEdit* upper = nullptr;
};
