#pragma once

#include <QTranslator>
#include <QWidget>

class Clock;

// The program's window for now: the photo clock panel in a plain frame.
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PanelWindow(QWidget* parent = nullptr);

    Clock* clock() const { return m_clock; }

private:
    Clock* m_clock;
    QTranslator m_translator;
};
