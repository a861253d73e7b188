#pragma once

#include "FrontApplicationSource.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace quorel::test {

// Two applications with desktop entries of their own, as the X11 source names them too: one
// whose app id is its desktop-file id, one whose app id is its entry's StartupWMClass. The
// XDG data folders point at them for the object's lifetime.
class TestApplications {
public:
    static inline const DesktopApplication notes{"org.example.Notes", "Notes", "notes-icon"};
    static inline const DesktopApplication weird{"weird-player", "Weird Player", "weird"};

    TestApplications()
    {
        const QString applications = dataHome_.path() + "/applications";
        QDir().mkpath(applications);
        write(applications + "/org.example.Notes.desktop", "Name=Notes\nIcon=notes-icon\nExec=notes\n");
        write(applications + "/weird-player.desktop",
              "Name=Weird Player\nIcon=weird\nStartupWMClass=WeirdClass\nExec=wp\n");
    }

    // The ids of `applications`, sorted.
    static std::vector<QString> idsOf(const std::vector<DesktopApplication>& applications)
    {
        std::vector<QString> ids;
        for (const DesktopApplication& application : applications) ids.push_back(application.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static bool isFront(const FrontApplicationSource& source, const QString& id)
    {
        return source.frontApplication() && source.frontApplication()->id == id;
    }

private:
    static void write(const QString& path, const QString& body)
    {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(("[Desktop Entry]\nType=Application\n" + body).toUtf8());
    }

    QTemporaryDir dataHome_;
    QTemporaryDir dataDirs_;
    ScopedEnvironment home_{"XDG_DATA_HOME", dataHome_.path().toUtf8()};
    ScopedEnvironment dirs_{"XDG_DATA_DIRS", dataDirs_.path().toUtf8()};
};

}  // namespace quorel::test
