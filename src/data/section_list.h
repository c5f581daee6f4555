#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include "data/inifile.h"

namespace zr::data {

namespace ini {
class Document;
}

// The section names of a settings-style file as IniFile::sections() lists them (file
// order, duplicates and sections without entries included), read from the file's parse
// one at a time instead of copied all at once: a manifest of millions of tiny sections
// costs no string per section.
class SectionList {
  public:
    explicit SectionList(const IniFile& file);

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string;

        iterator(const ini::Document* document, std::size_t header);
        std::string operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return header_ == other.header_; }

      private:
        void skipUnnamed();
        const ini::Document* document_;
        std::size_t header_;
    };

    std::size_t size() const;
    iterator begin() const;
    iterator end() const;

  private:
    std::shared_ptr<const void> loaded_;  // keeps the parse alive
    const ini::Document* document_;
};

}  // namespace zr::data
