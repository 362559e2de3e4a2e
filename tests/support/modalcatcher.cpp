/*
 * Polls the active modal widget every 10 ms. ModalCatcher records and rejects each matching dialog
 * for as long as it lives. whenMessageBoxShown acts once on the first message box and then
 * disposes of its timer.
 */
#include "modalcatcher.h"

#include "mymessagebox.h"

#include <QApplication>
#include <QLabel>

ModalCatcher::ModalCatcher(const char* className, std::function<void(QWidget*)> look)
    : m_look(std::move(look))
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, className] {
        QWidget* modal = QApplication::activeModalWidget();
        // inherits matches subclasses too, and the timer keeps running, so each later modal of
        // that class is caught in turn.
        if (!modal || !modal->isVisible() || !modal->inherits(className))
            return;
        m_seen.append(QString::fromLatin1(modal->metaObject()->className()));
        if (auto* label = modal->findChild<QLabel*>(QStringLiteral("messageLabel")))
            m_texts.append(label->text());
        if (m_look)
            m_look(modal);
        // A modal that is not a QDialog is recorded but stays open, so it is recorded again on
        // every tick.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    m_timer.start();
}

void whenMessageBoxShown(std::function<void(MyMessageBox*)> action)
{
    // Parented to the application, so the timer outlives the caller.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* box = qobject_cast<MyMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the action runs, so a box shown inside the action is not taken as a
        // second one.
        timer->stop();
        timer->deleteLater();
        action(box);
    });
    timer->start();
}
