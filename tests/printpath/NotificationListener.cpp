// The desktop's notification service for a test: it owns org.freedesktop.Notifications on the
// session bus it is started on, writes each Notify call as one line on standard output
// ("notify ID<TAB>SUMMARY<TAB>BODY<TAB>ACTIONS"), and, as a user clicking the notice would,
// answers each with the ActionInvoked signal for its "default" action.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <cstdio>

namespace {

constexpr const char *kPath = "/org/freedesktop/Notifications";
constexpr const char *kInterface = "org.freedesktop.Notifications";

// Qt passes each call that arrives at the registered path to handleMessage, which unpacks the
// arguments and replies itself. The introspection XML only describes the methods to callers, so a
// change to one must be made in the other by hand.
class Listener : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override {
        return R"(<interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface>)";
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QString member = message.member();
        if (member == "Notify") {
            const QList<QVariant> a = message.arguments();
            // Returning false makes Qt answer the caller with a D-Bus error. The check comes
            // before the counter moves, so a refused call uses up no ID.
            if (a.size() != 8) return false;
            // The first ID is 1, since the notification specification rules out 0. The ID the
            // caller asks to replace, a[1], is not looked at: each accepted call gets a new one.
            const uint id = ++last_;
            std::printf("notify %u\t%s\t%s\t%s\n", id, a[3].toString().toUtf8().constData(),
                        a[4].toString().toUtf8().constData(), a[5].toStringList().join(",").toUtf8().constData());
            // Standard output into a pipe is block-buffered, so without the flush a waiting reader
            // would not see the line yet.
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(id)));
            // The lambda runs after this call has returned, when the reference may be gone, so it
            // captures a copy, which shares the same underlying connection.
            QDBusConnection bus = connection;
            // The reply is sent first and the click 100 ms later, so the caller can learn the ID
            // before a signal names it.
            QTimer::singleShot(100, [bus, id]() mutable {
                QDBusMessage clicked = QDBusMessage::createSignal(kPath, kInterface, "ActionInvoked");
                clicked << id << QString("default");
                bus.send(clicked);
            });
            return true;
        }
        if (member == "GetCapabilities") {
            connection.send(message.createReply(QVariant(QStringList{"actions", "body"})));
            return true;
        }
        if (member == "GetServerInformation") {
            connection.send(message.createReply(QList<QVariant>{"test listener", "vdz", "1", "1.2"}));
            return true;
        }
        if (member == "CloseNotification") {
            // The empty reply is all that happens: a click still pending for that notice is sent
            // anyway.
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    uint last_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Listener listener;
    // The object is registered before the name, so whoever sees the name taken finds a handler
    // behind it.
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &listener) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "notification listener: cannot own the service on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
