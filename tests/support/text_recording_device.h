#pragma once

#include <QAbstractItemView>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QStyleOptionViewItem>
#include <QTextItem>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace corvanta::testing {

// A paint device that draws nothing and keeps every piece of text painted on it: the text,
// the box it takes and the clip it was drawn under. A text wider than its clip was cut.
class TextRecordingDevice : public QPaintDevice {
public:
    struct DrawnText {
        QString text;
        QRectF box;
        std::optional<QRectF> clip;
        QFont font;

        // Part of the text lies outside its clip (half a pixel of rounding allowed).
        bool isCut() const
        {
            return clip && (box.left() < clip->left() - 0.5 || box.right() > clip->right() + 0.5);
        }
    };

    explicit TextRecordingDevice(QSize size = {2000, 2000}) : size_(size), engine_(new Engine(this)) {}

    QPaintEngine* paintEngine() const override { return engine_.get(); }
    const std::vector<DrawnText>& texts() const { return texts_; }
    void clear() { texts_.clear(); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0xffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecordingDevice* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QPainter* painter = this->painter();
            const QTransform t = painter->transform();
            const QRectF box = t.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(),
                item.ascent() + item.descent()));
            std::optional<QRectF> clip;
            if (painter->hasClipping())
                clip = t.mapRect(painter->clipBoundingRect());
            device_->texts_.push_back({item.text(), box, clip, item.font()});
        }
        Type type() const override { return User; }

    private:
        TextRecordingDevice* device_;
    };

    QSize size_;
    std::unique_ptr<Engine> engine_;
    std::vector<DrawnText> texts_;
};

// The texts the view's delegates paint for every row, each row laid out as the view has it.
inline std::vector<TextRecordingDevice::DrawnText> paintedRowTexts(QAbstractItemView* view)
{
    TextRecordingDevice device;
    QPainter painter(&device);
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.font = view->font();
        option.rect = view->visualRect(index);
        option.widget = view;
        view->itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    painter.end();
    return device.texts();
}

// The texts `widget` and its shown children paint, each box in the widget's coordinates.
inline std::vector<TextRecordingDevice::DrawnText> paintedWidgetTexts(QWidget* widget)
{
    TextRecordingDevice device(widget->size());
    widget->render(&device);
    return device.texts();
}

} // namespace corvanta::testing
