/*
 * Lets callers walk a file's named sections without copying them. The list keeps the loaded file
 * alive through a type-erased shared pointer and holds a raw pointer to its document; each
 * iterator is a header index that skips headers with empty names.
 */
#include "data/section_list.h"

#include "data/ini_cache.h"

namespace zr::data {

SectionList::SectionList(const IniFile& file) {
    std::shared_ptr<const ini::LoadedFile> loaded = ini::loadFile(file.path());
    // Taken before the move, which leaves loaded empty.
    document_ = loaded->document.get();
    loaded_ = std::move(loaded);
}

std::size_t SectionList::size() const {
    return document_->namedSectionCount();
}

SectionList::iterator SectionList::begin() const {
    return iterator(document_, 0);
}

SectionList::iterator SectionList::end() const {
    return iterator(document_, document_->headerCount());
}

SectionList::iterator::iterator(const ini::Document* document, std::size_t header)
    : document_(document), header_(header) {
    skipUnnamed();
}

std::string SectionList::iterator::operator*() const {
    return std::string(document_->headerName(header_));
}

SectionList::iterator& SectionList::iterator::operator++() {
    ++header_;
    skipUnnamed();
    return *this;
}

void SectionList::iterator::skipUnnamed() {
    while (header_ < document_->headerCount() && document_->headerName(header_).empty()) {
        ++header_;
    }
}

}  // namespace zr::data
