#pragma once

#include <QString>
#include <QStringList>

class QPixmap;
class QWidget;

// The look of the program in sheets of their own: the application holds only the base (rules
// every window needs, and those that must reach pop-ups, menus, tool tips and dialogs wherever
// they are parented); each window sets its own rules on itself when it is built. A widget is
// then matched only against the base and its own window's rules, and a window's rules are parsed
// when that window is first made, not before the first window shows.
namespace Skin {

enum class Sheet {
    Base,     // the application's
    Dialog,   // TitleDialog and TitleWidget windows
    Frame,    // a bare MaskWidget
    Main,     // the main window: frame, page button, sign-in form, small clock, lists
    Chat,     // chat windows: frame, conversation, emoticon chooser
    BigClock, // with its countdown and bottom bar
    UserCard,
    Notices, // notice and reminder pop-ups
};

// The sheet's text, read from the resources once and kept.
QString text(Sheet which);

// Sets the sheet on a top-level window; called first in its constructor, before its children
// exist, so that they are styled once.
void apply(QWidget* window, Sheet which);

// The font families every widget gets from the base sheet, first choice first. The program
// sets them as the application font too, for text laid out before a widget is styled (a line
// edit lays its text out when it is built): that text would otherwise load the platform's
// default face only to drop it at the first styling.
QStringList fontFamilies();

// Switches a look that the sheets choose by a dynamic property, and restyles the widget alone
// (no sheet of its own is parsed).
void setLook(QWidget* widget, const char* property, const QString& value);

// A built-in picture that a window shows for a while (the clocks' photos, failure pictures and
// backgrounds): decoded at each call and held only by its copies. QPixmap::load would also keep
// it in Qt's pixmap cache for the rest of the session, after the window that showed it let it go.
QPixmap picture(const QString& path);
// Decodes a built-in picture ahead of its picture() call, on any thread, so that the first
// window's picture is read while the window is being built. picture() takes it once; a picture
// asked for before it was ready is decoded there as usual, and this one is then dropped.
void preparePicture(const QString& path);

} // namespace Skin
