/*
 * Qt Test checks on the compiled-in resource files, each read back through the same Qt readers the
 * windows use. Data slots fill rows of path, expected format, size or sheet, and the matching test
 * slot reads each row with QFETCH. The emoticon check keeps every decoded face so each new one can
 * be compared with all earlier ones. The sound check walks the WAVE file's chunks by hand. The
 * style sheet check swaps in a message handler that fills a file-scope warning list, styles a few
 * widgets, and then restores the handler and clears the sheet.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

// Checks the built-in resources as the windows use them: every picture the program loads by
// path, the 45 emoticons, the message sound and the application style sheet.
class TestResources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pictures_data();
    void pictures();
    void appIconHasEverySize();
    void emoticons();
    void soundIsShortPcmWave();
    void styleSheetParsesAndApplies();
    void styleSheetPicturesExist_data();
    void styleSheetPicturesExist();

private:
    // Returns an empty string when the file cannot be opened, so a caller's isEmpty check catches
    // a missing sheet and an empty one alike.
    static QString readText(const QString& path);
};

QString TestResources::readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size"); // an empty size means "any"

    // A default-constructed QSize is (-1, -1), which isEmpty reports as true, so rows written with
    // {} accept any size.
    const struct
    {
        const char* name;
        const char* format;
        QSize size;
    } rows[] = {
        // tray menu, context menus, dialog title icons
        {"selected.png", "png", {}},
        {"ontopall.png", "png", {}},
        {"options.png", "png", {}},
        {"feedback.png", "png", {}},
        {"relogin.png", "png", {}},
        {"update.png", "png", {}},
        {"about.png", "png", {}},
        {"exit.png", "png", {}},
        {"title.png", "png", {}},
        {"msg.png", "png", {}},
        {"chat.png", "png", {}},
        {"home.png", "png", {}},
        {"list1.png", "png", {}},
        {"boy.png", "png", {16, 16}},
        {"girl.png", "png", {16, 16}},
        {"default-face.png", "png", {}},
        // message box symbols
        {"attention-ask.png", "png", {48, 48}},
        {"attention-ok.png", "png", {48, 48}},
        {"attention-mistake.png", "png", {48, 48}},
        {"attention-warn.png", "png", {48, 48}},
        // clock photos: the small panel is 276 x 184, the big photo area 630 x 420
        {"default-smallgirl.jpg", "jpeg", {276, 184}},
        {"no-network.jpg", "jpeg", {276, 184}},
        {"default-midgirl.jpg", "jpeg", {630, 420}},
        {"no-network-big.jpg", "jpeg", {630, 420}},
        {"bg_bigclock.png", "png", {646, 504}},
        // pictures that windows put into their own style sheets
        {"login-bottom-down.png", "png", {}},
        {"login-bottom-down-hover.png", "png", {}},
        {"login-bottom-up.png", "png", {}},
        {"login-bottom-up-hover.png", "png", {}},
        {"clock-concern.png", "png", {}},
        {"clock-concerned.png", "png", {}},
        {"clock-concern-both.png", "png", {}},
        {"app.ico", "ico", {}},
    };
    // The row tag is the bare file name; the full path adds the ":/images/" prefix.
    for (const auto& r : rows)
        QTest::newRow(r.name) << QStringLiteral(":/images/%1").arg(QLatin1String(r.name))
                              << QByteArray(r.format) << r.size;
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    QImageReader reader(path);
    // The reader must report the row's format before decoding, e.g. "jpeg" for the clock photos
    // and "ico" for the app icon.
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    if (!size.isEmpty())
        QCOMPARE(image.size(), size);
    // Loading the same path as a QPixmap must also succeed.
    QVERIFY(!QPixmap(path).isNull());
}

void TestResources::appIconHasEverySize()
{
    // The tray and the window manager pick the size they need from the one icon file.
    QImageReader reader(QStringLiteral(":/images/app.ico"));
    QList<QSize> sizes;
    // Visits each image inside the .ico file; jumpToImage must succeed for each index below
    // imageCount.
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(QString::number(i)));
        QVERIFY(image.hasAlphaChannel());
        sizes << image.size();
    }
    // The file may hold more sizes than these; only these four are required.
    for (int edge : {16, 24, 32, 48})
        QVERIFY2(sizes.contains(QSize(edge, edge)), qPrintable(QString::number(edge)));
    // The QIcon view of the same file must also offer the 16 x 16 picture.
    QVERIFY(QIcon(QStringLiteral(":/images/app.ico")).availableSizes().contains(QSize(16, 16)));
}

void TestResources::emoticons()
{
    QList<QImage> faces;
    for (int i = 1; i <= 45; ++i) {
        const QString path = QStringLiteral(":/expression/%1.gif").arg(i);
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("gif"));
        QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(24, 24));
        // Converting to ARGB32 lets qAlpha read transparency the same way whatever pixel format
        // the GIF decodes to.
        image = image.convertToFormat(QImage::Format_ARGB32);

        // Something is drawn: at least a sixth of the square is opaque.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        // For a 24 x 24 face, 576 pixels, at least 96 must have nonzero alpha.
        QVERIFY2(opaque * 6 >= image.width() * image.height(), qPrintable(path));

        // Each face is compared with every earlier one; the message names both faces by their
        // 1-based file numbers, e.g. "7 = 3".
        for (int j = 0; j < faces.size(); ++j)
            QVERIFY2(faces.at(j) != image, qPrintable(QStringLiteral("%1 = %2").arg(i).arg(j + 1)));
        faces << image;
    }
    // Together with the 1 to 45 loop, this shows the set is numbered from 1 with nothing after 45.
    QVERIFY(!QFile::exists(QStringLiteral(":/expression/0.gif")));
    QVERIFY(!QFile::exists(QStringLiteral(":/expression/46.gif")));
}

void TestResources::soundIsShortPcmWave()
{
    QFile f(QStringLiteral(":/Msg.wav"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    // 44 bytes is the 12-byte RIFF header plus a 24-byte fmt chunk and an 8-byte data chunk
    // header, so a file this size or smaller holds no samples.
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
    // The RIFF size field counts everything after itself, so it equals the file length minus the
    // 4-byte "RIFF" tag and the 4-byte field.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));

    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    int channels = 0, rate = 0, bits = 0, format = 0;
    qint64 dataAt = -1, dataSize = 0;
    // Chunks start at byte 12, each with a 4-byte id and a 4-byte little-endian length; the walk
    // stops once fewer than 8 bytes remain.
    for (int at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 len = u32(at + 4);
        // Within fmt, the format tag is at +8, channels at +10, sample rate at +12 and bits per
        // sample at +22, after the byte rate and block align.
        if (id == "fmt " && len >= 16) {
            format = u16(at + 8);
            channels = u16(at + 10);
            rate = int(u32(at + 12));
            bits = u16(at + 22);
        } else if (id == "data") {
            dataAt = at + 8;
            dataSize = len;
        }
        // A chunk of odd length carries one pad byte, so a 17-byte chunk moves the position on by
        // 26.
        at += 8 + int(len) + int(len & 1);
    }
    QCOMPARE(format, 1); // PCM
    QCOMPARE(channels, 1);
    QCOMPARE(bits, 16);
    QVERIFY(rate == 44100 || rate == 22050);
    QVERIFY(dataAt > 0 && dataAt + dataSize <= wav.size());
    QVERIFY(dataSize > 0);
    // At 16-bit mono, dataSize / 2 is the number of samples; at 22050 Hz the data must stay under
    // 44100 bytes.
    QVERIFY2(dataSize / 2 < rate, "the chime is played twice in a row, so it stays under 1 s");

    int peak = 0;
    // Steps one 16-bit sample at a time; the i + 1 bound keeps both bytes of the last sample
    // inside the data chunk.
    for (qint64 i = dataAt; i + 1 < dataAt + dataSize; i += 2)
        peak = qMax(peak, qAbs(int(qFromLittleEndian<qint16>(wav.constData() + i))));
    QVERIFY2(peak > 3000, "audible");
    // A peak of 32767 means a full-scale sample; -32768 also fails, because its absolute value is
    // 32768.
    QVERIFY2(peak < 32767, "not clipped");
}

namespace {
QStringList g_warnings;

// Debug and info messages are dropped; warnings, criticals and fatals are kept so the test can
// list them.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << msg;
}
} // namespace

void TestResources::styleSheetParsesAndApplies()
{
    const QString css = readText(QStringLiteral(":/images/skin.css"));
    QVERIFY(!css.isEmpty());

    g_warnings.clear();
    // Installed before the sheet is set and restored only after the grab, so parse and styling
    // warnings from both steps are collected.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    qApp->setStyleSheet(css);

    // The sheet is parsed when the first widget is styled; style a few keyed widgets.
    QWidget window;
    auto* number = new QLabel(QStringLiteral("12"), &window);
    // The widgets get this dynamic property so selectors in the sheet that match on the key apply
    // to them.
    number->setProperty("module", "lblnumber");
    auto* link = new QPushButton(QStringLiteral("查看我的粉丝"), &window);
    link->setProperty("module", "superlink");
    auto* city = new QPushButton(QStringLiteral("北京"), &window);
    city->setProperty("module", "city");
    city->setCheckable(true);
    city->setChecked(true);
    auto* box = new QCheckBox(QStringLiteral("声音提示"), &window);
    box->setChecked(true);
    window.resize(200, 100);
    // Grabbing polishes and paints the window, so the sheet is parsed and applied before fonts and
    // palettes are read.
    const QImage shot = window.grab().toImage();
    qInstallMessageHandler(previous);

    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    QVERIFY(!shot.isNull());
    // The family list and the property keys took effect.
    QVERIFY2(number->font().families().contains(QStringLiteral("Noto Sans CJK SC")),
             qPrintable(number->font().families().join(QLatin1Char(','))));
    QCOMPARE(number->font().pointSizeF(), 11.0);
    // The link must not get the number label's 11 pt, which shows that the size comes from the
    // label's own key.
    QVERIFY(link->font().pointSizeF() != 11.0);
    QCOMPARE(number->palette().color(QPalette::WindowText), QColor(0xE0, 0x24, 0x5E));
    QCOMPARE(link->palette().color(QPalette::ButtonText), QColor(0x0A, 0x84, 0xD6));

    // Clears the application sheet so widgets made later in the run get the default style.
    qApp->setStyleSheet(QString());
}

void TestResources::styleSheetPicturesExist_data()
{
    // The application's base sheet and the sheets the windows set on themselves.
    QTest::addColumn<QString>("sheet");
    // Whether the sheet must contain at least one url() reference.
    QTest::addColumn<bool>("hasPictures");
    const std::pair<const char*, bool> sheets[] = {
        {"skin.css", true},           {"skin-dialogs.css", true}, {"skin-frame.css", false},
        {"skin-main.css", true},      {"skin-chat.css", false},   {"skin-bigclock.css", true},
        {"skin-usercard.css", false}, {"skin-notices.css", false}};
    for (const auto& [name, hasPictures] : sheets)
        QTest::newRow(name) << QStringLiteral(":/images/") + QLatin1String(name) << hasPictures;
}

void TestResources::styleSheetPicturesExist()
{
    QFETCH(QString, sheet);
    QFETCH(bool, hasPictures);
    const QString css = readText(sheet);
    QVERIFY(!css.isEmpty());
    // Captures the path inside url( ... ) without the surrounding spaces, e.g. "url(
    // :/images/a.png )" gives ":/images/a.png".
    const QRegularExpression url(QStringLiteral(R"(url\(\s*([^)\s]+)\s*\))"));
    int count = 0;
    // The for-loop's increment counts each match, so count ends as the number of url() references.
    for (auto it = url.globalMatch(css); it.hasNext(); ++count) {
        const QString path = it.next().captured(1);
        QVERIFY2(path.startsWith(QLatin1String(":/images/")), qPrintable(path));
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    // Sheets marked true must reference at least one picture, and those marked false must
    // reference none.
    QCOMPARE(count > 0, hasPictures);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
