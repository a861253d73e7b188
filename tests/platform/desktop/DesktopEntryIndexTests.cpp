/*
 * Tests DesktopEntryIndex against desktop entry files written into temporary folders. It covers
 * how programOfExec reads an Exec line, and how parse picks a localized name and refuses entries
 * that are not shown applications. It also covers the index's look-ups by id, window class and
 * program, with XDG_DATA_HOME and XDG_DATA_DIRS pointed at temporary folders so only the files
 * written here are seen. The last test maps Wayland app ids to an id, name and icon through
 * applicationOfAppID.
 */
#include "DesktopApplicationNames.h"
#include "DesktopEntryIndex.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <utime.h>

using namespace quorel;

namespace {

// Parent folders are made first because QFile::open does not create directories; the ASSERT_TRUE
// returns only from this helper, so a failed open ends the write but not the calling test.
void write(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(body);
}

}  // namespace

TEST(DesktopEntryIndex, ProgramOfExec)
{
    EXPECT_EQ(DesktopEntryIndex::programOfExec("firefox %u"), "firefox");
    EXPECT_EQ(DesktopEntryIndex::programOfExec("/usr/bin/foo --x %U"), "/usr/bin/foo");
    // The env word and every NAME=VALUE assignment after it are skipped, so the program is the
    // first word that follows them.
    EXPECT_EQ(DesktopEntryIndex::programOfExec("env GDK_BACKEND=x11 A=1 bar"), "bar");
    // The quotes keep the space inside the path, and the field code %F is dropped.
    EXPECT_EQ(DesktopEntryIndex::programOfExec("\"/opt/My App/run\" %F"), "/opt/My App/run");
    EXPECT_EQ(DesktopEntryIndex::programOfExec(""), "");
}

TEST(DesktopEntryIndex, ReadsLocalizedNamesAndSkipsWhatIsNoApplication)
{
    QTemporaryDir folder;
    write(folder.path() + "/a.desktop",
          "# comment\n[Desktop Entry]\nType=Application\nName=Player\nName[pt]=Tocador\nName[pt_BR]=Reprodutor\n"
          "Icon=player\nExec=player %U\n[Desktop Action new]\nName=Not this\nExec=other\n");
    write(folder.path() + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    write(folder.path() + "/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");

    // pt_BR matches Name[pt_BR] exactly; pt_PT has no exact key and falls back to Name[pt]; de_DE
    // matches neither and takes the plain Name. Keys under [Desktop Action new] must not replace
    // the main group's Name or Exec.
    auto entry = DesktopEntryIndex::parse(folder.path() + "/a.desktop", "a", "pt_BR");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Reprodutor");
    EXPECT_EQ(entry->icon, "player");
    EXPECT_EQ(entry->program, "player");
    EXPECT_EQ(DesktopEntryIndex::parse(folder.path() + "/a.desktop", "a", "pt_PT")->name, "Tocador");
    EXPECT_EQ(DesktopEntryIndex::parse(folder.path() + "/a.desktop", "a", "de_DE")->name, "Player");
    // Type=Link is not an application, Hidden=true hides the entry, and a missing file gives no
    // entry; each of these returns an empty result.
    EXPECT_FALSE(DesktopEntryIndex::parse(folder.path() + "/link.desktop", "link", {}));
    EXPECT_FALSE(DesktopEntryIndex::parse(folder.path() + "/hidden.desktop", "hidden", {}));
    EXPECT_FALSE(DesktopEntryIndex::parse(folder.path() + "/missing.desktop", "missing", {}));
}

TEST(DesktopEntryIndex, EarlierFoldersWinAndNewEntriesAreFound)
{
    QTemporaryDir home;
    QTemporaryDir system;
    // Home's folder is searched before XDG_DATA_DIRS, so the id present in both resolves to home's
    // "Mine".
    test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().toUtf8());
    test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", system.path().toUtf8());
    write(home.path() + "/applications/org.example.App.desktop", "[Desktop Entry]\nType=Application\nName=Mine\n");
    write(system.path() + "/applications/org.example.App.desktop", "[Desktop Entry]\nType=Application\nName=System\n");
    write(system.path() + "/applications/kde/editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nStartupWMClass=KEdit\n");

    DesktopEntryIndex index("C");
    EXPECT_EQ(index.byID("org.example.App")->name, "Mine");
    // A file in the kde subfolder gets the id kde-editor, with the subfolder joined by a dash, and
    // is found through its StartupWMClass.
    EXPECT_EQ(index.byWindowClass("kedit", "KEdit")->id, "kde-editor");
    // No entry names this class, yet it matches the entry id org.example.App when case is ignored.
    EXPECT_EQ(index.byWindowClass("x", "ORG.EXAMPLE.APP")->id, "org.example.App");
    EXPECT_FALSE(index.byID("later"));

    // An entry installed later is found on the next look-up.
    write(home.path() + "/applications/later.desktop",
          "[Desktop Entry]\nType=Application\nName=Later\nExec=/usr/bin/later\n");
    // The folder's time is set five seconds ahead so it differs from the time seen when the index
    // was built, even if the new file lands in the same second; the next look-up depends on that
    // change to rescan.
    const time_t later = time(nullptr) + 5;
    const utimbuf stamp{later, later};
    ASSERT_EQ(utime(QFile::encodeName(home.path() + "/applications").constData(), &stamp), 0);
    EXPECT_EQ(index.byID("later")->name, "Later");
    EXPECT_EQ(index.byProgram({"/usr/bin/later"})->id, "later");
    EXPECT_FALSE(index.byProgram({"/usr/bin/nothing"}));
}

// A Wayland app id names the application an X11 window of the same program is named by.
TEST(DesktopEntryIndex, AWaylandAppIDNamesTheApplicationAsOnX11)
{
    QTemporaryDir home;
    QTemporaryDir dirs;
    test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().toUtf8());
    test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", dirs.path().toUtf8());
    write(home.path() + "/applications/org.example.Notes.desktop",
          "[Desktop Entry]\nType=Application\nName=Notes\nIcon=notes\nExec=notes\n");
    write(home.path() + "/applications/weird-player.desktop",
          "[Desktop Entry]\nType=Application\nName=Weird\nIcon=weird\nStartupWMClass=WeirdClass\nExec=wp\n");
    DesktopEntryIndex entries(QStringLiteral("C"));
    EXPECT_EQ(applicationOfAppID(entries, "org.example.Notes"),
              (DesktopApplication{"org.example.Notes", "Notes", "notes"}));
    // No id is WeirdClass, so the entry is found through its StartupWMClass.
    EXPECT_EQ(applicationOfAppID(entries, "WeirdClass"), (DesktopApplication{"weird-player", "Weird", "weird"}));
    EXPECT_EQ(applicationOfAppID(entries, "Weird-Player"), (DesktopApplication{"weird-player", "Weird", "weird"}));
    // An unknown id still names an application, with the id as its name and an empty icon; only
    // the empty id yields none.
    EXPECT_EQ(applicationOfAppID(entries, "unknown.App"), (DesktopApplication{"unknown.App", "unknown.App", ""}));
    EXPECT_EQ(applicationOfAppID(entries, FrontApplicationSource::ownApplicationID), ownDesktopApplication());
    EXPECT_FALSE(applicationOfAppID(entries, "").has_value());
}
