/*
 * Picks the desktop once, from XDG_CURRENT_DESKTOP and DESKTOP_SESSION, and turns each
 * setWallpaper() call into runs of that desktop's command-line tools through a ToolRunner built on
 * the same environment. The unnamed-namespace helpers map a Placement to each tool's own word or
 * number and quote values for gsettings and the Plasma script. Each set* method checks its tools
 * first, then applies the placement when one was chosen, then the picture. Where the placement is
 * a run of its own (gsettings, xfconf), its failure is logged by the runner but leaves the result
 * unchanged.
 */
#include "wallpapersetter.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

namespace {
// Looked up on the environment's PATH by each find() and run(), not once.
const QString kGSettings = QStringLiteral("gsettings");
const QString kXfconf = QStringLiteral("xfconf-query");
const QString kXfceChannel = QStringLiteral("xfce4-desktop");

// gsettings reads its value as GVariant text; a quoted string keeps every character.
QString gvariantString(const QString& value)
{
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; otherwise the backslash added for a quote
    // would be doubled too: it's gives 'it\'s', and a\b gives 'a\\b'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// A JavaScript string literal (JSON strings are valid ones).
QString scriptString(const QString& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The one-element array makes QJsonDocument serialise the string; mid(1, size - 2) strips the
    // brackets, so a"b becomes ["a\"b"] and then "a\"b", quotes included.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString fileUri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Shared by GNOME, Cinnamon and MATE.
QString gnomeOption(WallpaperSetter::Placement placement)
{
    // Unchosen maps to centered here, but setWithGSettings never asks for it then.
    switch (placement) {
    case WallpaperSetter::Placement::Tile:
        return QStringLiteral("wallpaper");
    case WallpaperSetter::Placement::Stretch:
        return QStringLiteral("stretched");
    case WallpaperSetter::Placement::Centre:
    case WallpaperSetter::Placement::Unchosen:
        break;
    }
    return QStringLiteral("centered");
}

// The Plasma image wallpaper's FillMode: Qt Quick's Image.fillMode values.
int plasmaFillMode(WallpaperSetter::Placement placement)
{
    // As with gnomeOption, setPlasma calls this only for a chosen placement.
    switch (placement) {
    case WallpaperSetter::Placement::Tile:
        return 3; // Image.Tile
    case WallpaperSetter::Placement::Stretch:
        return 0; // Image.Stretch
    case WallpaperSetter::Placement::Centre:
    case WallpaperSetter::Placement::Unchosen:
        break;
    }
    return 6; // Image.Pad
}

// Unchosen maps like Centre, but setXfce uses the style only when a placement was chosen.
int xfceImageStyle(WallpaperSetter::Placement placement)
{
    switch (placement) {
    case WallpaperSetter::Placement::Tile:
        return 2;
    case WallpaperSetter::Placement::Stretch:
        return 3;
    case WallpaperSetter::Placement::Centre:
    case WallpaperSetter::Placement::Unchosen:
        break;
    }
    return 1;
}

// pcmanfm, pcmanfm-qt and xwallpaper share these words.
QString modeWord(WallpaperSetter::Placement placement)
{
    // setPcmanfm leaves the mode out for Unchosen, while setPlainX11 always passes one to
    // xwallpaper, so there Unchosen means center.
    switch (placement) {
    case WallpaperSetter::Placement::Tile:
        return QStringLiteral("tile");
    case WallpaperSetter::Placement::Stretch:
        return QStringLiteral("stretch");
    case WallpaperSetter::Placement::Centre:
    case WallpaperSetter::Placement::Unchosen:
        break;
    }
    return QStringLiteral("center");
}

bool sessionFromName(const QString& name, WallpaperSetter::Session* session)
{
    using S = WallpaperSetter::Session;
    // Keys are lower-case; callers lower-case and trim before the lookup. Names such as unity,
    // budgie and pantheon take GNOME's gsettings path.
    static const QHash<QString, S> names = {
        {QStringLiteral("gnome"), S::Gnome},
        {QStringLiteral("gnome-classic"), S::Gnome},
        {QStringLiteral("gnome-flashback"), S::Gnome},
        {QStringLiteral("gnome-xorg"), S::Gnome},
        {QStringLiteral("unity"), S::Gnome},
        {QStringLiteral("ubuntu"), S::Gnome},
        {QStringLiteral("ubuntu-xorg"), S::Gnome},
        {QStringLiteral("budgie"), S::Gnome},
        {QStringLiteral("budgie-desktop"), S::Gnome},
        {QStringLiteral("pantheon"), S::Gnome},
        {QStringLiteral("x-cinnamon"), S::Cinnamon},
        {QStringLiteral("cinnamon"), S::Cinnamon},
        {QStringLiteral("cinnamon2d"), S::Cinnamon},
        {QStringLiteral("mate"), S::Mate},
        {QStringLiteral("kde"), S::Plasma},
        {QStringLiteral("kde-plasma"), S::Plasma},
        {QStringLiteral("plasma"), S::Plasma},
        {QStringLiteral("plasmawayland"), S::Plasma},
        {QStringLiteral("plasmax11"), S::Plasma},
        {QStringLiteral("xfce"), S::Xfce},
        {QStringLiteral("xfce4"), S::Xfce},
        {QStringLiteral("xubuntu"), S::Xfce},
        {QStringLiteral("lxqt"), S::Lxqt},
        {QStringLiteral("lubuntu"), S::Lxqt},
        {QStringLiteral("lxde"), S::Lxde},
    };
    // *session is written only on a hit.
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return false;
    *session = it.value();
    return true;
}
} // namespace

WallpaperSetter::WallpaperSetter(const QProcessEnvironment& environment)
    : m_runner(environment)
    , m_session(detectSession(environment))
{
}

WallpaperSetter::Session WallpaperSetter::detectSession(const QProcessEnvironment& environment)
{
    Session session = Session::PlainX11;
    const QStringList current = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                                    .toLower()
                                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first known entry wins: XDG_CURRENT_DESKTOP=ubuntu:GNOME becomes ubuntu and gnome, and
    // ubuntu already gives Gnome.
    for (const QString& name : current) {
        if (sessionFromName(name.trimmed(), &session))
            return session;
    }
    // Display managers may give a session file's path or name here.
    QString name = environment.value(QStringLiteral("DESKTOP_SESSION")).toLower().trimmed();
    // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole name;
    // /usr/share/xsessions/plasma.desktop becomes plasma.desktop, then plasma once the 8
    // characters are chopped.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    if (sessionFromName(name, &session))
        return session;
    return Session::PlainX11;
}

WallpaperSetter::Placement WallpaperSetter::placementFromValue(int value)
{
    // Negatives are caught first, since the switch's default would turn them into Centre; 0, 3 and
    // anything higher give Centre.
    if (value < 0)
        return Placement::Unchosen;
    switch (value) {
    case 1:
        return Placement::Tile;
    case 2:
        return Placement::Stretch;
    default:
        return Placement::Centre;
    }
}

bool WallpaperSetter::setWallpaper(const QString& picturePath, Placement placement) const
{
    const QFileInfo info(picturePath);
    // isFile() is false for a missing path and for a folder, so neither reaches a tool.
    if (picturePath.isEmpty() || !info.isFile()) {
        qDebug() << "setWallpaper: no such picture->" << picturePath;
        return false;
    }
    // Absolute, so that no tool can read the path as an option.
    const QString path = info.absoluteFilePath();

    // GNOME and Cinnamon take a file URI, MATE a plain path; only GNOME also sets a dark-mode key.
    switch (m_session) {
    case Session::Gnome:
        return setWithGSettings(QStringLiteral("org.gnome.desktop.background"),
                                QStringLiteral("picture-uri"), fileUri(path),
                                QStringLiteral("picture-uri-dark"), placement);
    case Session::Cinnamon:
        return setWithGSettings(QStringLiteral("org.cinnamon.desktop.background"),
                                QStringLiteral("picture-uri"), fileUri(path), QString(), placement);
    case Session::Mate:
        return setWithGSettings(QStringLiteral("org.mate.background"),
                                QStringLiteral("picture-filename"), path, QString(), placement);
    case Session::Plasma:
        return setPlasma(path, placement);
    case Session::Xfce:
        return setXfce(path, placement);
    case Session::Lxqt:
        return setPcmanfm(QStringLiteral("pcmanfm-qt"), path, placement);
    case Session::Lxde:
        return setPcmanfm(QStringLiteral("pcmanfm"), path, placement);
    case Session::PlainX11:
        break;
    }
    // PlainX11 breaks out of the switch to reach this call.
    return setPlainX11(path, placement);
}

bool WallpaperSetter::setWithGSettings(const QString& schema, const QString& pictureKey,
                                       const QString& pictureValue, const QString& darkKey,
                                       Placement placement) const
{
    // Checked up front so that a missing gsettings gives one clear log line instead of a failed
    // run for each key.
    if (m_runner.find(kGSettings).isEmpty()) {
        qDebug() << "setWallpaper: gsettings is not installed";
        return false;
    }
    const QString set = QStringLiteral("set");
    // Placement first, so the new picture is drawn once and in its place.
    if (placement != Placement::Unchosen) {
        // The result is ignored: a refused option still lets the picture be set.
        m_runner.run(kGSettings, {set, schema, QStringLiteral("picture-options"),
                                  gvariantString(gnomeOption(placement))});
    }
    // Only this run decides the result; the value is the URI or path in single quotes from
    // gvariantString.
    if (!m_runner.run(kGSettings, {set, schema, pictureKey, gvariantString(pictureValue)}))
        return false;
    // Only GNOME 42 and later know the dark variant; older ones refuse the key.
    if (!darkKey.isEmpty())
        m_runner.run(kGSettings, {set, schema, darkKey, gvariantString(pictureValue)});
    return true;
}

bool WallpaperSetter::setPlasma(const QString& path, Placement placement) const
{
    // FillMode is written only for a chosen placement, so with Unchosen each desktop keeps its
    // current fill mode.
    const QString fill =
        placement == Placement::Unchosen
            ? QString()
            : QStringLiteral("d.writeConfig(\"FillMode\", %1); ").arg(plasmaFillMode(placement));
    // Loops over everything desktops() returns, switches each to the org.kde.image plugin and
    // writes Image, and FillMode when given, into its Wallpaper/org.kde.image/General group. The
    // URI passes through scriptString, so a quote or backslash in the path cannot end the literal.
    const QString script =
        QStringLiteral("var image = %1; var all = desktops(); "
                       "for (var i = 0; i < all.length; i++) { var d = all[i]; "
                       "d.wallpaperPlugin = \"org.kde.image\"; "
                       "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"]; "
                       "d.writeConfig(\"Image\", image); %2}")
            .arg(scriptString(fileUri(path)), fill);

    const QString service = QStringLiteral("org.kde.plasmashell");
    const QString object = QStringLiteral("/PlasmaShell");
    const QString method = QStringLiteral("org.kde.PlasmaShell.evaluateScript");
    // qdbus6 is tried before qdbus; either takes service, object path, method and the script as
    // plain arguments.
    const QString qdbus = m_runner.findFirst({QStringLiteral("qdbus6"), QStringLiteral("qdbus")});
    if (!qdbus.isEmpty())
        return m_runner.run(qdbus, {service, object, method, script});
    const QString dbusSend = QStringLiteral("dbus-send");
    if (!m_runner.find(dbusSend).isEmpty()) {
        // dbus-send needs the string: type prefix on the argument, and --print-reply makes it wait
        // for the shell's answer before it exits.
        return m_runner.run(dbusSend,
                            {QStringLiteral("--session"), QStringLiteral("--dest=") + service,
                             QStringLiteral("--type=method_call"), QStringLiteral("--print-reply"),
                             object, method, QStringLiteral("string:") + script});
    }
    qDebug() << "setWallpaper: neither qdbus nor dbus-send is installed";
    return false;
}

bool WallpaperSetter::setXfce(const QString& path, Placement placement) const
{
    QByteArray listing;
    // -l lists every property of the channel, one per line; if the listing fails, nothing is
    // changed.
    if (!m_runner.run(kXfconf, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-l")},
                      &listing))
        return false;

    // Every monitor and workspace has its own picture: "last-image" since XFCE 4.12,
    // "image-path" before.
    const QString style = QString::number(xfceImageStyle(placement));
    QSet<QString> styled;
    int images = 0;
    bool ok = true;
    const QList<QByteArray> lines = listing.split('\n');
    // A line such as /backdrop/screen0/monitor0/workspace0/last-image passes the filter, and its
    // folder /backdrop/screen0/monitor0/workspace0 gets the image-style.
    for (const QByteArray& line : lines) {
        const QString property = QString::fromUtf8(line).trimmed();
        if (!property.startsWith(QLatin1String("/backdrop/")) ||
            !(property.endsWith(QLatin1String("/last-image")) ||
              property.endsWith(QLatin1String("/image-path"))))
            continue;
        ++images;
        const QString dir = property.left(property.lastIndexOf(QLatin1Char('/')));
        // styled keeps each folder to one image-style run even when last-image and image-path both
        // appear under it.
        if (placement != Placement::Unchosen && !styled.contains(dir)) {
            styled.insert(dir);
            // -n with -t int creates image-style as an integer where the folder lacks one; the
            // result is ignored.
            m_runner.run(kXfconf, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-p"),
                                   dir + QStringLiteral("/image-style"), QStringLiteral("-n"),
                                   QStringLiteral("-t"), QStringLiteral("int"),
                                   QStringLiteral("-s"), style});
        }
        // run() is evaluated before ok, so one failed property does not stop the others from being
        // set; the result is false if any of them failed.
        ok = m_runner.run(kXfconf, {QStringLiteral("-c"), kXfceChannel, QStringLiteral("-p"),
                                    property, QStringLiteral("-s"), path}) &&
             ok;
    }
    // With no matching property nothing was set, so a successful listing alone is not success.
    if (images == 0) {
        qDebug() << "setWallpaper: xfce4-desktop has no backdrop image";
        return false;
    }
    return ok;
}

bool WallpaperSetter::setPcmanfm(const QString& program, const QString& path,
                                 Placement placement) const
{
    QStringList arguments{QStringLiteral("--set-wallpaper=") + path};
    // Both pcmanfm programs take the same options; without a mode the tool keeps its own.
    if (placement != Placement::Unchosen)
        arguments.append(QStringLiteral("--wallpaper-mode=") + modeWord(placement));
    return m_runner.run(program, arguments);
}

bool WallpaperSetter::setPlainX11(const QString& path, Placement placement) const
{
    const QString xwallpaper = QStringLiteral("xwallpaper");
    if (!m_runner.find(xwallpaper).isEmpty())
        return m_runner.run(xwallpaper, {QStringLiteral("--") + modeWord(placement), path});

    const QString feh = QStringLiteral("feh");
    if (!m_runner.find(feh).isEmpty()) {
        // feh's words differ: Stretch maps to --bg-scale, and Unchosen, like Centre, to
        // --bg-center.
        QString option = QStringLiteral("--bg-center");
        if (placement == Placement::Tile)
            option = QStringLiteral("--bg-tile");
        else if (placement == Placement::Stretch)
            option = QStringLiteral("--bg-scale");
        // No ~/.fehbg start script: the clock sets a new picture every minute anyway.
        return m_runner.run(feh, {QStringLiteral("--no-fehbg"), option, path});
    }
    qDebug() << "setWallpaper: neither xwallpaper nor feh is installed";
    return false;
}
