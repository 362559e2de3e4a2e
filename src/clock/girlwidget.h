#pragma once

#include <QWidget>

class QPixmap;

// Paints a picture as its scaled background. The picture is not owned and not kept: it is read
// only while it is applied, and scaled once then (a later resize keeps the scaled copy).
class GirlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GirlWidget(QWidget* parent = nullptr);

    void setPixmap(QPixmap* pixmap);
    // Icon mode: the picture as an icon at the widget's size, normal or greyed.
    void setIconPixmap(QPixmap* pixmap, bool enabled);
    // Drops the picture and its scaled copy; nothing is painted until the next one.
    void clear();

    bool isIconMode() const { return m_iconMode; }
    bool isIconEnabled() const { return m_iconEnabled; }

private:
    void apply(const QPixmap& pixmap);

    bool m_iconMode = false;
    bool m_iconEnabled = true;
};
