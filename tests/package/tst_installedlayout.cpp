// Where an installed program finds its modules and keeps its data, against folder layouts made
// in a temporary folder: the build folder, an installed prefix, and near misses of the latter.

#include "apppaths.h"
#include "isolatedhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestInstalledLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layouts_data();
    void layouts();

private:
    IsolatedHome m_home;
};

void TestInstalledLayout::layouts_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("moduleDir");
    // "<exe>": the executable's folder; "<user>": the user's data folder.
    QTest::addColumn<QString>("dataRoot");

    QTest::newRow("build folder") << QStringList{QStringLiteral("build/bin")}
                                  << QStringLiteral("build/bin") << false << false
                                  << QStringLiteral("build/bin") << QStringLiteral("<exe>");
    // Installed: the folder is shared by every user, even when this one may write there.
    QTest::newRow("installed prefix")
        << QStringList{QStringLiteral("usr/bin"), QStringLiteral("usr/lib/veredod")}
        << QStringLiteral("usr/bin") << false << true << QStringLiteral("usr/lib/veredod")
        << QStringLiteral("<user>");
    QTest::newRow("bin without the module folder")
        << QStringList{QStringLiteral("opt/bin"), QStringLiteral("opt/lib")}
        << QStringLiteral("opt/bin") << false << false << QStringLiteral("opt/bin")
        << QStringLiteral("<exe>");
    QTest::newRow("module folder beside another folder")
        << QStringList{QStringLiteral("app/run"), QStringLiteral("app/lib/veredod")}
        << QStringLiteral("app/run") << false << false << QStringLiteral("app/run")
        << QStringLiteral("<exe>");
    QTest::newRow("folder the user cannot write")
        << QStringList{QStringLiteral("ro/bin")} << QStringLiteral("ro/bin") << true << false
        << QStringLiteral("ro/bin") << QStringLiteral("<user>");
}

void TestInstalledLayout::layouts()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, executableDir);
    QFETCH(bool, readOnly);
    QFETCH(bool, installed);
    QFETCH(QString, moduleDir);
    QFETCH(QString, dataRoot);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString& folder : folders)
        QVERIFY(QDir(root.path()).mkpath(folder));
    const QString exe = root.filePath(executableDir);
    // Writable again at the end, so that the temporary folder can go.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    });
    if (readOnly) {
        QVERIFY(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (QFileInfo(exe).isWritable())
            QSKIP("this user writes to any folder (root)");
    }

    QCOMPARE(AppPaths::isInstalledLayout(exe), installed);
    QCOMPARE(AppPaths::moduleDirFor(exe), root.filePath(moduleDir));
    // The user's data folder is the XDG data home's folder named after the program.
    const QString userData =
        m_home.filePath(QStringLiteral("share/")) + QCoreApplication::applicationName();
    QCOMPARE(AppPaths::defaultDataRootFor(exe),
             dataRoot == QLatin1String("<exe>") ? exe : userData);
}

QTEST_GUILESS_MAIN(TestInstalledLayout)
#include "tst_installedlayout.moc"
