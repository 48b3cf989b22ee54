#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// What keyboard and screen-reader users need beyond what Qt gives every widget.

// A top-level widget of our own reads to a screen reader as a window, with
// its title as its name, rather than as a bare filler. Call it in the window's
// constructor, before anything asks for the window's accessible interface.
void ReadAsWindow(QWidget* window);

// Shift+F10 opens the widget's context menu, as the menu key does: at the
// current row of a list, else in the middle of the widget.
void OpenContextMenuOnShiftF10(QWidget* widget);

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white),
// by their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// Small text needs a contrast of at least this against its background.
inline constexpr double kMinimumTextContrast = 4.5;

// The palette with its highlight made darker (or lighter, under dark
// highlighted text) in steps, keeping its hue, only where the highlighted text
// does not reach kMinimumTextContrast on it.
QPalette WithReadableHighlight(QPalette palette);

// A view whose selected rows stay readable in the palette that the desktop gives.
void KeepSelectionReadable(QWidget* view);
