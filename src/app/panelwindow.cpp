#include "panelwindow.h"

#include "apppaths.h"
#include "clock.h"
#include "config.h"
#include "desktop.h"
#include "logmanager.h"

#include <QApplication>
#include <QDate>
#include <QDebug>
#include <QIcon>
#include <QVBoxLayout>

PanelWindow::PanelWindow(QWidget* parent)
    : QWidget(parent)
    , m_clock(new Clock(this))
{
    setObjectName(QStringLiteral("PanelWindow"));
    setWindowTitle(QStringLiteral("卡沃珀岚桌面版"));
    setWindowIcon(QIcon(QStringLiteral(":/images/app.ico")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_clock);
    setFixedSize(sizeHint());

    const bool loaded = m_translator.load(QStringLiteral(":/qt_zh_CN.qm"));
    qDebug() << "installTranslator->" << loaded;
    QApplication::installTranslator(&m_translator);

    // The preferences are read once here; the hotkey and options work from them.
    Config::instance();

    Desktop::centerWindow(this);
    LogManager::removeOldLogs(AppPaths::logsDir(), QDate::currentDate());
}
