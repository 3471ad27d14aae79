// One launch of the racing-launches test: claims the instance guard at the socket path given as
// argument and prints "first" or "another". The first serves until one request has come
// ("reopened"), at most 30 s.
#include "app/ui/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    kestran::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const auto claim = instance.claim([&app] {
        std::printf("reopened\n");
        std::fflush(stdout);
        app.quit();
    });
    using Claim = kestran::SingleInstance::Claim;
    std::printf("%s\n", claim == Claim::first         ? "first"
                        : claim == Claim::another     ? "another"
                        : claim == Claim::unreachable ? "unreachable"
                                                      : "unguarded");
    std::fflush(stdout);
    if (claim != Claim::first)
        return 0;
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}
