// Lists of short texts (SNP names, allele codes) without a heap allocation per
// text, and the read-only view of one text that the lists hand out.
//
// A TextColumn<N> keeps each text of at most N - 1 bytes in a cell of N bytes
// of one flat array; a longer text goes to the list's own arena and its cell
// holds the place. Every text is NUL-terminated where it lies, so a view gives
// c_str() without a copy. Views and references stay valid until the list grows
// or is changed (as with a std::vector of std::string).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One text of a TextColumn: a string_view that is NUL-terminated. It converts
// to std::string_view and (with a copy) to std::string, so it stands where a
// const std::string& stood.
class TextRef {
  public:
    TextRef() = default;
    // p[n] must be a NUL.
    TextRef(const char* p, size_t n) : p_(p), n_(n) {}

    const char* data() const { return p_; }
    const char* c_str() const { return p_; }
    size_t size() const { return n_; }
    size_t length() const { return n_; }
    bool empty() const { return n_ == 0; }
    char operator[](size_t i) const { return p_[i]; }
    const char* begin() const { return p_; }
    const char* end() const { return p_ + n_; }
    std::string_view view() const { return {p_, n_}; }
    std::string str() const { return std::string(p_, n_); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(TextRef a, TextRef b) { return a.view() == b.view(); }
    friend bool operator==(TextRef a, std::string_view b) { return a.view() == b; }
    friend bool operator==(std::string_view a, TextRef b) { return a == b.view(); }
    friend bool operator==(TextRef a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const std::string& a, TextRef b) { return a == b.view(); }
    friend bool operator==(TextRef a, const char* b) { return a.view() == b; }
    friend bool operator==(const char* a, TextRef b) { return a == b.view(); }
    template <class T>
    friend bool operator!=(TextRef a, const T& b) {
        return !(a == b);
    }
    template <class T>
    friend bool operator!=(const T& a, TextRef b) {
        return !(a == b);
    }
    friend bool operator!=(TextRef a, TextRef b) { return !(a == b); }
    friend bool operator<(TextRef a, TextRef b) { return a.view() < b.view(); }

    friend std::string operator+(TextRef a, std::string_view b) { return concat(a.view(), b); }
    friend std::string operator+(TextRef a, const std::string& b) { return concat(a.view(), b); }
    friend std::string operator+(TextRef a, const char* b) { return concat(a.view(), b); }
    friend std::string operator+(TextRef a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(std::string_view a, TextRef b) { return concat(a, b.view()); }
    friend std::string operator+(const std::string& a, TextRef b) { return concat(a, b.view()); }
    friend std::string operator+(const char* a, TextRef b) { return concat(a, b.view()); }
    friend std::string operator+(char a, TextRef b) { return concat(std::string_view(&a, 1), b.view()); }
    friend std::string operator+(TextRef a, TextRef b) { return concat(a.view(), b.view()); }
    friend std::ostream& operator<<(std::ostream& os, TextRef t) { return os << t.view(); }

  protected:
    void rebind(TextRef t) {
        p_ = t.p_;
        n_ = t.n_;
    }

  private:
    static std::string concat(std::string_view a, std::string_view b) {
        std::string s;
        s.reserve(a.size() + b.size());
        s.append(a).append(b);
        return s;
    }
    static constexpr char kEmpty[1] = {'\0'};
    const char* p_ = kEmpty;
    size_t n_ = 0;
};

template <size_t N>
class TextColumn {
    static_assert(N >= 8 && N <= 64, "a cell holds an 8-byte arena place");

  public:
    using value_type = TextRef;
    using size_type = size_t;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TextRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TextRef;

        const_iterator() = default;
        const_iterator(const TextColumn* c, size_t i) : c_(c), i_(i) {}
        TextRef operator*() const { return (*c_)[i_]; }
        TextRef operator[](difference_type d) const { return (*c_)[i_ + d]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator o = *this;
            ++i_;
            return o;
        }
        const_iterator& operator--() {
            --i_;
            return *this;
        }
        const_iterator& operator+=(difference_type d) {
            i_ += d;
            return *this;
        }
        const_iterator operator+(difference_type d) const { return {c_, i_ + d}; }
        const_iterator operator-(difference_type d) const { return {c_, i_ - d}; }
        difference_type operator-(const_iterator o) const {
            return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
        }
        bool operator==(const_iterator o) const { return i_ == o.i_; }
        bool operator!=(const_iterator o) const { return i_ != o.i_; }
        bool operator<(const_iterator o) const { return i_ < o.i_; }

      private:
        const TextColumn* c_ = nullptr;
        size_t i_ = 0;
    };
    using iterator = const_iterator;

    // Row i of a list that may be changed: reads as a TextRef, and assigning a
    // text to it (or clear(), or +=) replaces the row's text.
    class Slot : public TextRef {
      public:
        Slot(TextColumn* c, size_t i) : TextRef(static_cast<const TextColumn&>(*c)[i]), c_(c), i_(i) {}
        Slot(const Slot&) = default;
        Slot& operator=(const Slot& o) { return put(o.view()); }
        Slot& operator=(TextRef t) { return put(t.view()); }
        Slot& operator=(std::string_view t) { return put(t); }
        Slot& operator=(const std::string& t) { return put(t); }
        Slot& operator=(const char* t) { return put(t); }
        Slot& operator+=(std::string_view suffix) { return put(str() + std::string(suffix)); }
        void clear() { put(std::string_view()); }

      private:
        Slot& put(std::string_view t) {
            c_->set(i_, t);
            rebind(static_cast<const TextColumn&>(*c_)[i_]);
            return *this;
        }
        TextColumn* c_;
        size_t i_;
    };

    TextColumn() = default;
    TextColumn(std::initializer_list<std::string_view> texts) { assign(texts.begin(), texts.end()); }
    explicit TextColumn(const std::vector<std::string>& texts) { assign(texts.begin(), texts.end()); }
    TextColumn& operator=(std::initializer_list<std::string_view> texts) {
        clear();
        assign(texts.begin(), texts.end());
        return *this;
    }
    TextColumn& operator=(const std::vector<std::string>& texts) {
        clear();
        assign(texts.begin(), texts.end());
        return *this;
    }

    size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    TextRef front() const { return (*this)[0]; }
    TextRef back() const { return (*this)[size() - 1]; }

    TextRef operator[](size_t i) const {
        const Cell& c = cells_[i];
        const unsigned char tail = static_cast<unsigned char>(c.b[N - 1]);
        if (tail < N) return TextRef(c.b, N - 1 - tail);
        uint64_t at = 0;
        std::memcpy(&at, c.b, 7);
        uint64_t n = 0;
        std::memcpy(&n, arena_.data() + at, 8);
        return TextRef(arena_.data() + at + 8, static_cast<size_t>(n));
    }
    Slot operator[](size_t i) { return Slot(this, i); }
    Slot back() { return Slot(this, size() - 1); }
    Slot front() { return Slot(this, 0); }
    std::string str(size_t i) const { return (*this)[i].str(); }
    // True when text i sits in its own cell (not in the list's shared arena).
    bool in_cell(size_t i) const { return is_inline(cells_[i]); }
    // True when the texts of rows i and j (of this list and of other) are equal.
    bool same(size_t i, const TextColumn& other, size_t j) const {
        const Cell& a = cells_[i];
        const Cell& b = other.cells_[j];
        if (is_inline(a) && is_inline(b)) return std::memcmp(a.b, b.b, N) == 0;
        return (*this)[i] == other[j];
    }

    // Makes room for `rows` texts. The cells take plain pages: filled in
    // order, they gain less from huge pages than their faults cost.
    void reserve(size_t rows) { cells_.reserve(rows); }
    // The storage of the reserved cells (for faulting it in before it is filled).
    void* cell_storage() { return cells_.data(); }
    size_t cell_storage_bytes() const { return cells_.capacity() * sizeof(Cell); }
    void clear() {
        cells_.clear();
        arena_.clear();
    }
    void shrink_to_fit() {
        cells_.shrink_to_fit();
        arena_.shrink_to_fit();
    }
    void push_back(std::string_view text) { append(text, false); }
    void emplace_back(std::string_view text) { append(text, false); }
    // Appends text with a-z in upper case.
    void push_back_upper(std::string_view text) { append(text, true); }
    // n copies of text.
    void assign(size_t n, std::string_view text) {
        clear();
        reserve(n);
        for (size_t i = 0; i < n; ++i) push_back(text);
    }
    // n texts: the first ones kept, empty ones added.
    void resize(size_t n) {
        const size_t old = cells_.size();
        cells_.resize(n);
        for (size_t i = old; i < n; ++i) put(cells_[i], std::string_view(), false);
    }
    // Replaces the text of row i (a long text's old bytes stay in the arena).
    void set(size_t i, std::string_view text) {
        if (overlaps(text)) {
            const std::string copy(text);  // a text of this list may move or be cleared
            put(cells_[i], copy, false);
        } else {
            put(cells_[i], text, false);
        }
    }
    // Bytes held (cells and arena), for the benchmarks.
    size_t bytes() const { return cells_.capacity() * sizeof(Cell) + arena_.capacity(); }

    // Exchanges text i of a with text j of b (a and b may be the same list).
    friend void swap_texts(TextColumn& a, size_t i, TextColumn& b, size_t j) {
        if (is_inline(a.cells_[i]) && is_inline(b.cells_[j])) {
            std::swap(a.cells_[i], b.cells_[j]);
            return;
        }
        const std::string x = a.str(i), y = b.str(j);
        a.set(i, y);
        b.set(j, x);
    }

    friend bool operator==(const TextColumn& a, const TextColumn& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a.same(i, b, i)) return false;
        return true;
    }
    friend bool operator!=(const TextColumn& a, const TextColumn& b) { return !(a == b); }
    friend bool operator==(const TextColumn& a, const std::vector<std::string>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    friend bool operator==(const std::vector<std::string>& a, const TextColumn& b) { return b == a; }
    friend std::ostream& operator<<(std::ostream& os, const TextColumn& c) {
        os << "{";
        for (size_t i = 0; i < c.size(); ++i) os << (i ? ", \"" : "\"") << c[i] << "\"";
        return os << "}";
    }
    std::vector<std::string> to_strings() const {
        std::vector<std::string> out;
        out.reserve(size());
        for (size_t i = 0; i < size(); ++i) out.push_back(str(i));
        return out;
    }

  private:
    // Inline: the text, zero bytes, and in the last byte N - 1 - length (so a
    // text of N - 1 bytes ends in the 0 that terminates it). In the arena: the
    // arena place in the low 7 bytes and 0xFF in the last; the arena holds an
    // 8-byte length, the text and a NUL.
    struct Cell {
        char b[N];
    };
    static bool is_inline(const Cell& c) { return static_cast<unsigned char>(c.b[N - 1]) < N; }

    template <class It>
    void assign(It first, It last) {
        reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) push_back(std::string_view(*first));
    }

    // True when text lies in this list's own storage.
    bool overlaps(std::string_view text) const {
        auto within = [&](const char* begin, size_t bytes) {
            return !text.empty() && text.data() >= begin && text.data() < begin + bytes;
        };
        return within(reinterpret_cast<const char*>(cells_.data()), cells_.size() * sizeof(Cell)) ||
               within(arena_.data(), arena_.size());
    }
    void append(std::string_view text, bool upper) {
        if (overlaps(text)) {
            const std::string copy(text);
            put(cells_.emplace_back(), copy, upper);
        } else {
            put(cells_.emplace_back(), text, upper);
        }
    }
    void put(Cell& c, std::string_view text, bool upper) {
        if (text.size() < N) {
            std::memset(c.b, 0, N);
            // An empty view may hold no pointer at all; memcpy must not see it.
            if (!text.empty()) std::memcpy(c.b, text.data(), text.size());
            if (upper) upper_case(c.b, text.size());
            c.b[N - 1] = static_cast<char>(N - 1 - text.size());
            return;
        }
        const uint64_t at = arena_.size();
        const uint64_t n = text.size();
        arena_.resize(arena_.size() + 8 + text.size() + 1);
        std::memcpy(arena_.data() + at, &n, 8);
        std::memcpy(arena_.data() + at + 8, text.data(), text.size());
        if (upper) upper_case(arena_.data() + at + 8, text.size());
        arena_[at + 8 + text.size()] = '\0';
        std::memset(c.b, 0, N);
        std::memcpy(c.b, &at, 7);
        c.b[N - 1] = static_cast<char>(0xFF);
    }
    static void upper_case(char* p, size_t n) {
        for (size_t k = 0; k < n; ++k)
            if (p[k] >= 'a' && p[k] <= 'z') p[k] = static_cast<char>(p[k] - 32);
    }

    std::vector<Cell> cells_;
    std::vector<char> arena_;
};

// SNP names: up to 15 bytes in their cell (every "rs" id).
using NameColumn = TextColumn<16>;
// Allele codes: up to 7 bases in their cell.
using AlleleColumn = TextColumn<8>;
