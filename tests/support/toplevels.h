#pragma once

#include <QApplication>
#include <QList>
#include <QWidget>

// The application's top-level windows of one kind: all of them, or only those on show.
template <typename T> QList<T*> topLevels()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget))
            found.append(typed);
    }
    return found;
}

template <typename T> QList<T*> shownTopLevels()
{
    QList<T*> found;
    for (T* window : topLevels<T>()) {
        if (window->isVisible())
            found.append(window);
    }
    return found;
}
