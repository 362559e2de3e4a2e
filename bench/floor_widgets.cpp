// The floor for start-up and memory: the least a Qt Widgets program does to show a window
// like veredod's first one: a tool window with the sign-in page's Chinese texts, sized by
// them as any window laid out by its contents is, so that the floor finds and loads the same
// CJK font the program does before its window shows.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("珀岚 [请登陆] 系统消息\n账 号: 注册账户\n密 码: 忘记密码\n"
                                "自动登录 保存密码\n登 录"),
                 nullptr, Qt::Tool);
    label.adjustSize();
    label.show();
    return app.exec();
}
