#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform complains about window-manager requests it cannot honour; those lines
// would bury the test output.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    // No display is needed or wanted, also when test discovery runs the program.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultHandler = qInstallMessageHandler(quietHandler);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
