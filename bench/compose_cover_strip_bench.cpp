// The cover section's versions strip with 30 versions held as 1536x1024 PNG data URIs:
// opening it (thumbnails decoded away from the UI thread), scrolling it end to end and
// opening the lightbox on one version. Printed as a ratio to a plain row of QLabels showing
// the same images already decoded; "max_ms" is the longest single turn of the UI thread,
// which must stay under 100 ms.
#include "compose/views/compose_cover_dialogs.h"
#include "compose/views/compose_cover_image_view.h"
#include "compose/views/compose_cover_section.h"
#include "core/registry.h"
#include "data/network/network_providers.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace corvanta;

namespace {

constexpr int kVersions = 30;

std::vector<QByteArray> makeImages()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < kVersions; ++i) {
        // A photo-like image (gradients with fine grain), so the PNG has a realistic size.
        QImage image(1536, 1024, QImage::Format_RGB32);
        quint32 seed = 2654435761u * quint32(i + 1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28);
                line[x] = qRgb((x / 6 + i * 8 + grain) & 0xFF, (y / 4 + grain) & 0xFF, ((x + y) / 10 + grain) & 0xFF);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out.push_back(bytes);
    }
    return out;
}

// Runs the event loop until `done`, returning the longest single turn in milliseconds.
double pumpUntil(const std::function<bool()>& done)
{
    double longest = 0;
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < 60000) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

void BM_CoverStrip(benchmark::State& state)
{
    static const std::vector<QByteArray> images = makeImages();
    std::vector<SourceItem> versions;
    for (int i = 0; i < kVersions; ++i) {
        SourceItem item;
        item.id = QStringLiteral("v%1").arg(i);
        item.type = QStringLiteral("image");
        item.tags = {QStringLiteral("cover_version"), QStringLiteral("cover_generated")};
        item.url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(images[i].toBase64());
        item.title = QStringLiteral("Cover version %1").arg(i);
        versions.push_back(item);
    }
    std::vector<QImage> decoded;
    for (const QByteArray& bytes : images)
        decoded.push_back(QImage::fromData(bytes));
    ProviderContainer ref({apiBaseUrlProvider.overrideWithValue(QStringLiteral("http://127.0.0.1:9/"))});

    double pageTotal = 0, plainTotal = 0, slowest = 0, openMax = 0, scrollMax = 0, lightboxMax = 0;
    for (auto _ : state) {
        // The page's strip: model, delegate, thumbnails loaded away from the UI thread.
        QElapsedTimer t;
        t.start();
        auto* strip = new QListView();
        strip->setFlow(QListView::LeftToRight);
        strip->setWrapping(false);
        strip->setUniformItemSizes(true);
        strip->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        auto* model = new ComposeCoverVersionListModel(ref, strip);
        strip->setModel(model);
        strip->setItemDelegate(new ComposeCoverVersionDelegate(strip));
        strip->resize(900, 150);
        strip->show();
        {
            QElapsedTimer turn;
            turn.start();
            model->setRows(versions);
            openMax = std::max(openMax, double(turn.nsecsElapsed()) / 1e6);
        }
        const double opening = pumpUntil([&] { return model->loadedThumbnails() == kVersions; });
        openMax = std::max(openMax, opening);
        if (qEnvironmentVariableIsSet("COVER_BENCH_TRACE"))
            fprintf(stderr, "open turn max %.1f ms\n", opening);
        for (int x = 0; x <= strip->horizontalScrollBar()->maximum(); x += 120) {
            QElapsedTimer turn;
            turn.start();
            strip->horizontalScrollBar()->setValue(x);
            strip->viewport()->repaint();
            scrollMax = std::max(scrollMax, double(turn.nsecsElapsed()) / 1e6);
        }
        auto* box = new CoverLightbox(ref, nullptr, versions[0].url, std::nullopt, versions[0].title, strip);
        box->resize(1200, 800);
        box->show();
        lightboxMax = std::max(lightboxMax, pumpUntil([&] { return !box->imageView()->isLoading(); }));
        QElapsedTimer paint;
        paint.start();
        box->repaint();
        lightboxMax = std::max(lightboxMax, double(paint.nsecsElapsed()) / 1e6);
        const double pageMs = double(t.nsecsElapsed()) / 1e6;
        pageTotal += pageMs;
        delete strip;

        // The baseline: a row of labels over the same images, decoded beforehand.
        t.restart();
        auto* scroll = new QScrollArea();
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        for (const QImage& image : decoded) {
            auto* label = new QLabel(row);
            label->setFixedSize(180, 84);
            label->setPixmap(QPixmap::fromImage(image.scaled(180, 84, Qt::KeepAspectRatioByExpanding)));
            layout->addWidget(label);
        }
        scroll->setWidget(row);
        scroll->resize(900, 150);
        scroll->show();
        QCoreApplication::processEvents();
        for (int x = 0; x <= scroll->horizontalScrollBar()->maximum(); x += 120) {
            scroll->horizontalScrollBar()->setValue(x);
            scroll->viewport()->repaint();
        }
        auto* big = new QLabel();
        big->setPixmap(QPixmap::fromImage(decoded[0]));
        big->resize(980, 680);
        big->show();
        big->repaint();
        plainTotal += double(t.nsecsElapsed()) / 1e6;
        delete big;
        delete scroll;
        state.SetIterationTime(pageMs / 1000);
    }
    state.counters["page_ms"] = benchmark::Counter(pageTotal, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainTotal > 0 ? pageTotal / plainTotal : 0;
    slowest = std::max({openMax, scrollMax, lightboxMax});
    state.counters["max_ms"] = slowest;
    state.counters["open_max_ms"] = openMax;
    state.counters["scroll_max_ms"] = scrollMax;
    state.counters["lightbox_max_ms"] = lightboxMax;
}

BENCHMARK(BM_CoverStrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Fonts and styles load on the first paint of the process, before any page would open.
        QLabel warm(QStringLiteral("Saved cover versions"));
        warm.show();
        warm.repaint();
        QCoreApplication::processEvents();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
