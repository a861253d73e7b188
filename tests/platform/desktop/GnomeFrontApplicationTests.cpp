#include "FakeFrontApplications.h"
#include "GnomeFrontApplicationSource.h"
#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::waitUntil;

namespace {

// What the extension in GNOME Shell does on the bus: the name, the two properties, and
// PropertiesChanged as they change (on a connection of its own, or another one's for a forgery).
class FakeExtension {
public:
    explicit FakeExtension(const QString& address, const char* name)
        : bus_(QDBusConnection::connectToBus(address, name))
    {
    }

    bool start() { return bus_.registerService(GnomeFrontApplicationSource::extensionService); }
    void stop() { bus_.unregisterService(GnomeFrontApplicationSource::extensionService); }
    void change(const QString& front, const QStringList& running)
    {
        QDBusMessage signal = QDBusMessage::createSignal(GnomeFrontApplicationSource::objectPath,
                                                         "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString::fromLatin1(GnomeFrontApplicationSource::extensionService)
               << QVariantMap{{"Front", front}, {"Running", running}} << QStringList();
        bus_.send(signal);
    }
    // GetAll answers with these.
    QString front;
    QStringList running;

    QDBusConnection& bus() { return bus_; }

private:
    QDBusConnection bus_;
};

// The fake's properties, as the extension's object exports them.
class FakeExtensionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quorel.FrontApplication")
    Q_PROPERTY(QString Front READ front)
    Q_PROPERTY(QStringList Running READ running)
public:
    explicit FakeExtensionObject(FakeExtension& extension) : extension_(extension) {}
    QString front() const { return extension_.front; }
    QStringList running() const { return extension_.running; }

private:
    FakeExtension& extension_;
};

class GnomeExtension : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        ASSERT_TRUE(extension.bus().registerObject(GnomeFrontApplicationSource::objectPath, &object,
                                                   QDBusConnection::ExportAllProperties));
    }
    void TearDown() override
    {
        for (const char* name : {"gnome-source", "gnome-extension", "gnome-other"})
            QDBusConnection::disconnectFromBus(name);
    }

    test::PrivateSessionBus bus;
    FakeExtension extension{bus.address(), "gnome-extension"};
    FakeExtensionObject object{extension};
};

}  // namespace

// Installed but not enabled, enabled, disabled again: the Xwayland display answers while the
// extension does not run, the extension while it does, and only the extension is heard.
TEST_F(GnomeExtension, TheSourceFollowsTheExtensionAndFallsBackWhileItDoesNotRun)
{
    auto fallbackOwned = std::make_unique<test::FakeFrontApplications>();
    test::FakeFrontApplications* xwayland = fallbackOwned.get();
    xwayland->activate("xterm");
    xwayland->running = {{"xterm", "xterm", ""}};
    GnomeFrontApplicationSource source(QDBusConnection::connectToBus(bus.address(), "gnome-source"),
                                       std::move(fallbackOwned));
    int fronts = 0;
    int availabilities = 0;
    QObject::connect(&source, &FrontApplicationSource::frontApplicationChanged, [&] { ++fronts; });
    QObject::connect(&source, &FrontApplicationSource::availabilityChanged, [&] { ++availabilities; });
    EXPECT_TRUE(source.isAvailable());
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ExtensionDisabled);
    EXPECT_EQ(source.frontApplication()->id, "xterm");
    EXPECT_EQ(source.runningApplications().size(), 1U);
    xwayland->activate("xclock");
    EXPECT_EQ(fronts, 1);

    // Enabled: what it says at once, then its changes; two windows of one application are one.
    extension.front = "org.example.Notes";
    extension.running = {"org.example.Notes", "org.example.Notes", "WeirdClass"};
    ASSERT_TRUE(extension.start());
    ASSERT_TRUE(waitUntil([&] { return source.limit() == FrontApplicationLimit::None; }));
    EXPECT_EQ(availabilities, 1);
    EXPECT_EQ(fronts, 2);
    EXPECT_EQ(source.frontApplication()->id, "org.example.Notes");
    EXPECT_EQ(source.runningApplications().size(), 2U);
    extension.change("WeirdClass", {"WeirdClass"});
    ASSERT_TRUE(waitUntil([&] { return fronts == 3; }));
    EXPECT_EQ(source.frontApplication()->id, "WeirdClass");
    EXPECT_EQ(source.runningApplications().size(), 1U);
    // The Xwayland display and a stranger on the bus are not heard now.
    xwayland->activate("xterm");
    FakeExtension other(bus.address(), "gnome-other");
    other.change("org.example.Forged", {"org.example.Forged"});
    other.bus().interface()->isServiceRegistered("org.example.Any");  // the bus has routed the forgery
    extension.change("", {"WeirdClass"});
    ASSERT_TRUE(waitUntil([&] { return !source.frontApplication().has_value(); }));
    EXPECT_EQ(fronts, 4);
    EXPECT_EQ(source.runningApplications().size(), 1U);

    // Disabled: the Xwayland display again, and the page says how to enable it.
    extension.stop();
    ASSERT_TRUE(waitUntil([&] { return source.limit() == FrontApplicationLimit::ExtensionDisabled; }));
    EXPECT_EQ(availabilities, 2);
    EXPECT_EQ(source.frontApplication()->id, "xterm");
    EXPECT_EQ(fronts, 5);
    EXPECT_TRUE(source.isAvailable());
}

// Without Xwayland nothing is seen until the extension runs; the page still says how to enable it.
TEST_F(GnomeExtension, WithoutXwaylandNothingIsSeenUntilTheExtensionRuns)
{
    GnomeFrontApplicationSource source(QDBusConnection::connectToBus(bus.address(), "gnome-source"), nullptr);
    EXPECT_FALSE(source.isAvailable());
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ExtensionDisabled);
    EXPECT_FALSE(source.frontApplication().has_value());
    extension.front = "org.example.Notes";
    ASSERT_TRUE(extension.start());
    ASSERT_TRUE(waitUntil([&] { return source.isAvailable(); }));
    EXPECT_EQ(source.frontApplication()->id, "org.example.Notes");
    extension.stop();
    ASSERT_TRUE(waitUntil([&] { return !source.isAvailable(); }));
    EXPECT_EQ(source.limit(), FrontApplicationLimit::ExtensionDisabled);
}

#include "GnomeFrontApplicationTests.moc"
