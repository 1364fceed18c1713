#include "tools/cfbtool/regex_search.h"

#include <re2/re2.h>

namespace {

// RE2's memory for the compiled expression and its matching caches.
constexpr std::int64_t kMaxMemory = 64 << 20;

}  // namespace

bool RegexSearch::Compile(std::string_view expression, std::unique_ptr<RegexSearch>* search, std::string* error) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    options.set_max_mem(kMaxMemory);
    auto compiled = std::make_unique<re2::RE2>(re2::StringPiece(expression.data(), expression.size()), options);
    if (!compiled->ok()) {
        *error = compiled->error();
        return false;
    }
    search->reset(new RegexSearch(std::move(compiled)));
    return true;
}

RegexSearch::RegexSearch(std::unique_ptr<re2::RE2> expression) : expression_(std::move(expression)) {}

RegexSearch::~RegexSearch() = default;

void RegexSearch::Reset() {
    buffer_.clear();
    base_ = 0;
    next_ = 0;
}

bool RegexSearch::Search(std::uint64_t limit, const OnMatch& on_match) {
    const re2::StringPiece text(buffer_.data(), buffer_.size());
    while (next_ < limit) {
        re2::StringPiece match;
        const bool found = expression_->Match(text, static_cast<std::size_t>(next_ - base_), buffer_.size(),
                                              RE2::UNANCHORED, &match, 1);
        const std::uint64_t at = found ? base_ + static_cast<std::uint64_t>(match.data() - buffer_.data()) : limit;
        if (at >= limit) {
            next_ = limit;
            break;
        }
        if (match.empty()) {
            next_ = at + 1;
            continue;
        }
        const std::size_t length = std::min(match.size(), kMaxRegexMatch);
        next_ = at + length;
        if (!on_match(at, length)) return false;
    }
    return true;
}

bool RegexSearch::Feed(std::string_view chunk, const OnMatch& on_match) {
    buffer_.append(chunk);
    const std::uint64_t end = base_ + buffer_.size();
    bool going = true;
    // A search scans what is held, so it waits until it can settle at least
    // as many starts as it holds back: the work stays linear in the bytes
    // however small the chunks.
    if (end - next_ >= 2 * kMaxRegexMatch) going = Search(end - kMaxRegexMatch, on_match);
    if (!going) next_ = end;
    // Keep what a later match may start in, and one byte before it, which
    // "\b" and "^" look at.
    const std::uint64_t keep_from = next_ > base_ ? next_ - 1 : base_;
    buffer_.erase(0, static_cast<std::size_t>(keep_from - base_));
    base_ = keep_from;
    return going;
}

bool RegexSearch::Finish(const OnMatch& on_match) {
    const bool going = Search(base_ + buffer_.size(), on_match);
    Reset();
    return going;
}
