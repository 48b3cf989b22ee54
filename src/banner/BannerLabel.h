#pragma once

#include <QLabel>

// The banner: a picture that acts as a link. A click with the left button, or
// Enter or Space while it has the keyboard focus, emits Clicked; with the
// focus it shows the style's focus mark.
class BannerLabel final : public QLabel {
    Q_OBJECT

public:
    explicit BannerLabel(QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
