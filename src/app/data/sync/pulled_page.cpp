#include "data/sync/pulled_page.h"

#include "core/exception.h"
#include "data/sync/sync_tables.h"

#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace corvanta {

namespace {

using Sax = nlohmann::json_sax<Json>;

// Hands the text to the parser one character at a time and leaves in `*at` how far it has
// read: the parser tells no positions of its own. At a start or end event, the bracket of
// that event is the last character read.
class TrackedChars {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedChars(const char* at, const char** read) : at_(at), read_(read) {}
    const char& operator*() const { return *at_; }
    TrackedChars& operator++()
    {
        *read_ = ++at_;
        return *this;
    }
    TrackedChars operator++(int)
    {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** read_;
};

// Parses [begin, end) into `sax`; false when the text is not JSON.
bool parseTracked(const char* begin, const char* end, const char** read, Sax& sax)
{
    *read = begin;
    return Json::sax_parse(TrackedChars(begin, read), TrackedChars(end, read), &sax);
}

int syncTableIndex(const std::string& name)
{
    const auto& order = syncTableOrder();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == QLatin1String(name.data(), qsizetype(name.size())))
            return int(i);
    }
    return -1;
}

// Makes each element of one table's array that is an object into a row and hands them on in
// runs: the second pass over a page whose rows were left in its text, or part of the only pass. Objects are built from their members in one go, as an ordered
// object grown member by member copies the earlier members each time it grows.
class RowMaker final : public Sax {
public:
    // With `rowBytes`, the text of each row made is counted there, in order.
    RowMaker(const char** read, std::size_t maxRows, std::size_t maxTextBytes,
        const std::function<void(std::vector<Json>&)>& take, std::vector<std::size_t>* rowBytes = nullptr)
        : read_(read), maxRows_(maxRows), maxTextBytes_(maxTextBytes), take_(take), rowBytes_(rowBytes)
    {}

    bool null() override { return value(Json(nullptr)); }
    bool boolean(bool v) override { return value(Json(v)); }
    bool number_integer(number_integer_t v) override { return value(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
    bool string(string_t& v) override { return value(Json(std::move(v))); }
    bool binary(binary_t&) override { return value(Json(nullptr)); }
    bool key(string_t& name) override
    {
        if (!open_.empty())
            open_.back().members.emplace_back(std::move(name), Json());
        return true;
    }
    bool start_object(std::size_t) override { return start(true); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    // The table's array has closed.
    bool closed() const { return depth_ == 0; }

    // Hands on the rows not handed on yet.
    void finish()
    {
        if (!run_.empty())
            handOn();
    }

private:
    struct Open {
        bool object;
        std::vector<std::pair<std::string, Json>> members;
        Json::array_t elements;
    };

    bool start(bool object)
    {
        ++depth_;
        if (depth_ == 2) {
            // An element of the table's array: only objects are rows.
            if (!object) {
                skipFrom_ = depth_;
                return true;
            }
            rowFrom_ = *read_ - 1;
        }
        if (skipFrom_ == 0 && depth_ >= 2)
            open_.push_back(Open{object, {}, {}});
        return true;
    }

    bool end()
    {
        const int closing = depth_--;
        if (skipFrom_ != 0) {
            if (closing == skipFrom_)
                skipFrom_ = 0;
            return true;
        }
        if (closing < 2)
            return true;
        Open done = std::move(open_.back());
        open_.pop_back();
        Json made;
        if (done.object) {
            made = Json::object();
            auto& members = made.get_ref<Json::object_t&>();
            members.reserve(done.members.size());
            for (auto& [name, member] : done.members) {
                // A repeated key keeps its first place and its last value, as the parser's tree does.
                auto it = members.find(name);
                if (it != members.end())
                    it->second = std::move(member);
                else
                    members.emplace_back(std::move(name), std::move(member));
            }
        } else {
            made = Json(std::move(done.elements));
        }
        if (closing == 2) {
            run_.push_back(std::move(made));
            const std::size_t bytes = std::size_t(*read_ - rowFrom_);
            if (rowBytes_)
                rowBytes_->push_back(bytes);
            runBytes_ += bytes;
            if (run_.size() >= maxRows_ || runBytes_ >= maxTextBytes_)
                handOn();
            return true;
        }
        return value(std::move(made));
    }

    bool value(Json v)
    {
        if (skipFrom_ != 0 || open_.empty())
            return true;
        Open& parent = open_.back();
        if (parent.object)
            parent.members.back().second = std::move(v);
        else
            parent.elements.push_back(std::move(v));
        return true;
    }

    void handOn()
    {
        take_(run_);
        run_.clear();
        runBytes_ = 0;
    }

    const char** read_;
    std::size_t maxRows_;
    std::size_t maxTextBytes_;
    const std::function<void(std::vector<Json>&)>& take_;
    std::vector<std::size_t>* rowBytes_;
    int depth_ = 0;
    int skipFrom_ = 0;
    const char* rowFrom_ = nullptr;
    std::vector<Open> open_;
    std::vector<Json> run_;
    std::size_t runBytes_ = 0;
};

// The first pass over an answer: records where each table's rows stand and takes the small
// members, building nothing of the rows. A member given twice counts as its last copy, as a
// parsed tree keeps it.
class AnswerScan final : public Sax {
public:
    AnswerScan(const QByteArray& text, const char** read, RowsHeld held)
        : text_(text), read_(read), makeRows_(held == RowsHeld::AsObjects)
    {}
    // Its row maker hands rows back to it.
    AnswerScan(const AnswerScan&) = delete;
    AnswerScan& operator=(const AnswerScan&) = delete;

    bool null() override { return rows_ ? rows_->null() : scalar(Json(nullptr)); }
    bool boolean(bool value) override { return rows_ ? rows_->boolean(value) : scalar(Json(value)); }
    bool number_integer(number_integer_t value) override
    {
        return rows_ ? rows_->number_integer(value) : scalar(Json(value));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return rows_ ? rows_->number_unsigned(value) : scalar(Json(value));
    }
    bool number_float(number_float_t value, const string_t& text) override
    {
        return rows_ ? rows_->number_float(value, text) : scalar(Json(value));
    }
    bool binary(binary_t& value) override { return rows_ ? rows_->binary(value) : scalar(Json(nullptr)); }
    bool string(string_t& value) override
    {
        if (rows_)
            return rows_->string(value);
        if (frames_.empty())
            return true;
        const Frame& parent = frames_.back();
        if (parent.kind == Kind::DeleteIds)
            answer.page.deletes[syncTableOrder()[std::size_t(parent.table)]].append(
                QString::fromUtf8(value.data(), qsizetype(value.size())));
        // The texts of rows are not copied on this pass.
        if (parent.kind == Kind::Top || parent.kind == Kind::Upserts || parent.kind == Kind::Deletes)
            return scalar(Json(std::move(value)));
        return true;
    }
    bool start_object(std::size_t size) override { return rows_ ? rows_->start_object(size) : open(true); }
    bool start_array(std::size_t size) override { return rows_ ? rows_->start_array(size) : open(false); }
    bool end_object() override { return rows_ ? rows_->end_object() : close(); }
    bool end_array() override
    {
        if (!rows_)
            return close();
        rows_->end_array();
        if (rows_->closed()) {
            rows_->finish();
            rows_.reset();
            answer.page.upserts[syncTableOrder()[std::size_t(frames_.back().table)]] =
                PulledRows::madeFromText(std::move(made_), std::move(madeBytes_));
            made_ = {};
            madeBytes_ = {};
            frames_.pop_back();
        }
        return true;
    }
    bool key(string_t& name) override
    {
        if (rows_)
            return rows_->key(name);
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    PulledAnswer answer;
    bool isObject = false;

private:
    enum class Kind { Top, Upserts, Deletes, UpsertRows, DeleteIds, Other };
    struct Frame {
        Kind kind;
        int table = -1;
        qsizetype from = 0;
        std::size_t objects = 0;
    };

    qsizetype position() const { return qsizetype(*read_ - text_.constData()); }

    // What a value under the current frame, at the current key, opens.
    Kind opened(bool object)
    {
        if (frames_.empty())
            return object ? Kind::Top : Kind::Other;
        const Frame& parent = frames_.back();
        switch (parent.kind) {
        case Kind::Top:
            if (key_ == "cursor")
                answer.cursor = object ? Json::object() : Json::array();
            else if (key_ == "has_more")
                answer.hasMore = false;
            else if (key_ == "upserts")
                return section(answer.upserts, object ? PulledAnswer::Section::Object : PulledAnswer::Section::Other,
                    Kind::Upserts);
            else if (key_ == "deletes")
                return section(answer.deletes, object ? PulledAnswer::Section::Object : PulledAnswer::Section::Other,
                    Kind::Deletes);
            return Kind::Other;
        case Kind::Upserts:
        case Kind::Deletes:
            return member(parent.kind) && !object ? (parent.kind == Kind::Upserts ? Kind::UpsertRows : Kind::DeleteIds)
                                                  : Kind::Other;
        default:
            return Kind::Other;
        }
    }

    // A new value of "upserts" or "deletes" replaces what an earlier copy gave.
    Kind section(PulledAnswer::Section& slot, PulledAnswer::Section given, Kind kind)
    {
        slot = given;
        for (const QString& table : syncTableOrder()) {
            if (kind == Kind::Upserts)
                answer.page.upserts[table] = PulledRows();
            else
                answer.page.deletes[table].clear();
        }
        return given == PulledAnswer::Section::Object ? kind : Kind::Other;
    }

    // A table's member of "upserts" or "deletes": true when it names a synchronised table,
    // whose earlier entry it then replaces.
    bool member(Kind section)
    {
        memberTable_ = syncTableIndex(key_);
        if (memberTable_ < 0)
            return false;
        const QString& table = syncTableOrder()[std::size_t(memberTable_)];
        if (section == Kind::Upserts)
            answer.page.upserts[table] = PulledRows();
        else
            answer.page.deletes[table].clear();
        return true;
    }

    bool open(bool object)
    {
        if (!frames_.empty() && frames_.back().kind == Kind::UpsertRows && object)
            ++frames_.back().objects;
        const Kind kind = opened(object);
        if (kind == Kind::Top)
            isObject = true;
        Frame frame{kind};
        if (kind == Kind::UpsertRows || kind == Kind::DeleteIds)
            frame.table = memberTable_;
        // The bracket just read opens the table's array.
        if (kind == Kind::UpsertRows)
            frame.from = position() - 1;
        frames_.push_back(frame);
        if (kind == Kind::UpsertRows && makeRows_) {
            // Until the array closes, its events make the rows.
            rows_.emplace(read_, std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max(),
                takeRows_, &madeBytes_);
            rows_->start_array(0);
        }
        return true;
    }

    bool close()
    {
        const Frame frame = frames_.back();
        frames_.pop_back();
        // The rows stay in the text, which the page shares.
        if (frame.kind == Kind::UpsertRows && frame.objects > 0)
            answer.page.upserts[syncTableOrder()[std::size_t(frame.table)]] =
                PulledRows::inText(text_, frame.from, position(), frame.objects);
        return true;
    }

    bool scalar(Json value)
    {
        if (frames_.empty())
            return true;
        const Frame& parent = frames_.back();
        if (parent.kind == Kind::Top) {
            if (key_ == "cursor")
                answer.cursor = std::move(value);
            else if (key_ == "has_more")
                answer.hasMore = value.is_boolean() && value.get<bool>();
            else if (key_ == "upserts")
                section(answer.upserts, value.is_null() ? PulledAnswer::Section::Absent : PulledAnswer::Section::Other,
                    Kind::Upserts);
            else if (key_ == "deletes")
                section(answer.deletes, value.is_null() ? PulledAnswer::Section::Absent : PulledAnswer::Section::Other,
                    Kind::Deletes);
        } else if (parent.kind == Kind::Upserts || parent.kind == Kind::Deletes) {
            member(parent.kind);
        }
        return true;
    }

    const QByteArray& text_;
    const char** read_;
    const bool makeRows_;
    std::vector<Frame> frames_;
    std::string key_;
    int memberTable_ = -1;
    // While a table's rows are made: their maker, and the rows made so far with their text's size.
    std::vector<Json> made_;
    std::vector<std::size_t> madeBytes_;
    const std::function<void(std::vector<Json>&)> takeRows_ = [this](std::vector<Json>& run) {
        std::move(run.begin(), run.end(), std::back_inserter(made_));
    };
    std::optional<RowMaker> rows_;
};

} // namespace

PulledRows::PulledRows(std::vector<Json> rows) : held_(std::move(rows)), count_(held_.size()) {}

PulledRows::PulledRows(std::initializer_list<Json> rows) : held_(rows), count_(held_.size()) {}

PulledRows PulledRows::madeFromText(std::vector<Json> rows, std::vector<std::size_t> textBytes)
{
    PulledRows made(std::move(rows));
    made.heldBytes_ = std::move(textBytes);
    return made;
}

PulledRows PulledRows::inText(QByteArray text, qsizetype from, qsizetype to, std::size_t objects)
{
    PulledRows rows;
    rows.inText_ = true;
    rows.text_ = std::move(text);
    rows.from_ = from;
    rows.to_ = to;
    rows.count_ = objects;
    return rows;
}

void PulledRows::forEachRun(
    std::size_t maxRows, std::size_t maxTextBytes, const std::function<void(std::span<const Json>)>& take) const
{
    maxRows = std::max<std::size_t>(1, maxRows);
    if (!inText_) {
        // Cut as the rows of a text are: a run of large rows holds few of them.
        const std::span<const Json> all(held_);
        const bool sized = heldBytes_.size() == held_.size();
        std::size_t from = 0;
        while (from < all.size()) {
            std::size_t count = 0;
            std::size_t bytes = 0;
            while (from + count < all.size() && count < maxRows) {
                bytes += sized ? heldBytes_[from + count] : 0;
                ++count;
                if (sized && bytes >= maxTextBytes)
                    break;
            }
            take(all.subspan(from, count));
            from += count;
        }
        return;
    }
    makeRuns(maxRows, maxTextBytes, [&take](std::vector<Json>& run) { take(run); });
}

void PulledRows::makeRuns(
    std::size_t maxRows, std::size_t maxTextBytes, const std::function<void(std::vector<Json>&)>& take) const
{
    if (count_ == 0)
        return;
    const char* begin = text_.constData() + from_;
    const char* read = begin;
    RowMaker maker(&read, maxRows, maxTextBytes, take);
    // The first pass read this text through, so it parses; anything else is a fault here.
    if (!parseTracked(begin, text_.constData() + to_, &read, maker))
        throw StateError(QStringLiteral("A pulled page changed after it was read"));
    maker.finish();
}

void PulledRows::forEach(const std::function<void(const Json&)>& take) const
{
    forEachRun(1, 0, [&take](std::span<const Json> run) { take(run.front()); });
}

std::optional<PulledAnswer> readPulledAnswer(const QByteArray& utf8, RowsHeld held)
{
    const char* begin = utf8.constData();
    const char* read = begin;
    AnswerScan scan(utf8, &read, held);
    for (const QString& table : syncTableOrder()) {
        scan.answer.page.upserts[table] = PulledRows();
        scan.answer.page.deletes[table] = QStringList();
    }
    if (!parseTracked(begin, begin + utf8.size(), &read, scan) || !scan.isObject)
        return std::nullopt;
    return std::move(scan.answer);
}

} // namespace corvanta
