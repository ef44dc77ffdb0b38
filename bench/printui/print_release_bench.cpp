// Five prepared A4 pages (300 dpi JPEGs, as the print road hands them
// over) printed to a queue through the printer service and the real host:
// the time from the call until the program is free again (the host's
// answer), beside the time the print server takes to accept a document of
// the same size on its own (create the job, send the bytes, close it),
// and the time until the queue reports the job completed. The target: the
// program is free within 2 s of the server's acceptance.
//
// Run by hand against a print server with a PDF queue:
//   CUPS_SERVER=... bin/bench/print_release_bench [QUEUE]   (default PDF)

#include "app/model/paper_size.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/printer_service.h"
#include "platform/print_system.h"

#include "support/await_task.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 5;
constexpr int kRounds = 3;
constexpr int kPageWidth = 2480; // A4 at 300 dpi
constexpr int kPageHeight = 3508;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A page with texture, so it compresses like photos do.
std::vector<unsigned char> pageJpeg(int index)
{
    std::vector<unsigned char> rgb(size_t(kPageWidth) * kPageHeight * 3);
    uint32_t seed = 7 + uint32_t(index);
    for (int y = 0; y < kPageHeight; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char *p = &rgb[(size_t(y) * kPageWidth + x) * 3];
            p[0] = uint8_t((x * 255 / kPageWidth + (seed >> 27)) & 255);
            p[1] = uint8_t((y * 255 / kPageHeight + (seed >> 26)) & 255);
            p[2] = uint8_t(((x + y) / 16 + index * 40) & 255);
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), kPageWidth, 0, kPageHeight, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
    std::vector<unsigned char> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The server's own acceptance of as many bytes, in one job that is then
// cancelled before it prints.
double serverAcceptMs(const std::string &queue, const std::vector<std::vector<unsigned char>> &pages)
{
    const auto start = Clock::now();
    auto server = print::connectServer();
    auto destination = server ? server->destination(queue) : nullptr;
    if (!destination)
        return -1;
    std::string error;
    auto job = server->startJob(*destination, "print_release_bench", {}, "application/octet-stream", &error);
    if (!job)
        return -1;
    for (const auto &page : pages) {
        if (!job->write(reinterpret_cast<const char *>(page.data()), page.size()))
            return -1;
    }
    const bool accepted = job->finish(&error);
    const double ms = msSince(start);
    server->cancelJob(job->id());
    return accepted ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString queue = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"PDF"_s;
    QTemporaryDir dir;
    std::vector<std::vector<unsigned char>> bytes;
    QStringList pages;
    for (int i = 0; i < kPages; ++i) {
        bytes.push_back(pageJpeg(i));
        const QString path = dir.filePath(u"page_%1.jpg"_s.arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(bytes.back().data()), qint64(bytes.back().size()))
                != qint64(bytes.back().size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        pages << path;
    }
    size_t total = 0;
    for (const auto &b : bytes)
        total += b.size();

    testing::HostHarness host;
    auto client = std::make_shared<PrintingChannelClient>(host.messenger());
    PrinterService printers(client, nullptr);
    PaperSize a4;
    a4.id = u"iso_a4_210x297mm"_s;
    a4.name = u"A4"_s;

    std::printf("%d A4 pages at 300 dpi, %.1f MB, to %s\n", kPages, double(total) / 1e6, qPrintable(queue));
    std::printf("round  server accepts  program free  job completed\n");
    for (int round = 1; round <= kRounds; ++round) {
        const double accept = serverAcceptMs(queue.toStdString(), bytes);
        const auto start = Clock::now();
        const auto answered = testing::awaitTask(
            printers.printWithLayout(printers.composedPagesArguments(pages, queue, a4, 210, 297)), 120000);
        const double released = msSince(start);
        if (!answered || !answered->isSuccess() || !answered->value()) {
            std::fprintf(stderr, "the print failed\n");
            return 1;
        }
        double completed = -1;
        for (const auto until = start + std::chrono::minutes(2); Clock::now() < until;) {
            const auto status = testing::awaitTask(client->getActivePrintJobWindows());
            if (status && status->isSuccess() && status->value()) {
                const auto state
                    = channels::optional<std::string>(*status->value(), "jobState", channels::IfNull::Absent)
                          .valueOr({});
                if (state == "completed" || state == "aborted" || state == "canceled") {
                    completed = msSince(start);
                    break;
                }
            }
            QThread::msleep(50);
        }
        std::printf("%5d  %11.0f ms  %9.0f ms  %10.0f ms\n", round, accept, released, completed);
    }
    return 0;
}
