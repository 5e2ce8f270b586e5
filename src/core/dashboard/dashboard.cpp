/*
 * Holds the design read from a file and applies the editor's actions to it. `load`, `save`,
 * `writeDefault` and `switchedOn` move the design between file and memory, and `select` picks an
 * object by `ObjectRef`. The edit methods find the selection through `rectOf` or `objectOf` before
 * changing it. Edits raise `changed`, selection changes raise `selectionChanged`, and file faults
 * go out as sentences through `problem`. An `ObjectRef` of a free kind is a position in a list, so
 * the selection is cleared before objects can be removed or replaced.
 */
#include "dashboard/dashboard.h"

#include <algorithm>

namespace kx {

Dashboard::LoadResult Dashboard::load(const std::filesystem::path& file) {
    // Nothing may point into the objects about to be replaced.
    clearSelection();
    file_ = file;
    KeyValueTable table;
    if (file.empty() || !table.LoadTable(file)) {
        // Only a named file whose read reported Unreadable counts as unreadable; an empty name or
        // any other failure is taken as missing, and in both cases the design in memory is kept.
        if (!file.empty() && table.lastLoad() == KeyValueTable::LoadStatus::Unreadable) {
            report("The design file " + file.filename().string() + " cannot be read: " +
                   table.lastError().message());
            return LoadResult::Unreadable;
        }
        fileMissing.notify();
        return LoadResult::Missing;
    }
    DesignReadReport readReport;
    // Problems are collected rather than fatal: the design is taken as read even when some entries
    // were faulty.
    design = readDesign(table, &readReport);
    if (!readReport.problems.empty()) {
        // One message for the whole file, the first few problems named.
        constexpr std::size_t Named = 5;
        std::string text = "The design file " + file.filename().string() + " has faults:";
        // With 8 problems the first 5 are listed, followed by "and 3 more".
        for (std::size_t i = 0; i < std::min(Named, readReport.problems.size()); ++i) {
            text += "\n" + readReport.problems[i];
        }
        if (readReport.problems.size() > Named) {
            text += "\nand " + std::to_string(readReport.problems.size() - Named) + " more";
        }
        report(text);
    }
    loaded.notify();
    changed.notify();
    return LoadResult::Loaded;
}

bool Dashboard::save() {
    if (file_.empty()) {
        report("No controller model is known yet: the design has no file to go to");
        return false;
    }
    std::error_code ec;
    // The folder error is not acted on here; a folder that cannot be made shows up as a failed
    // load or save below.
    std::filesystem::create_directories(file_.parent_path(), ec);
    KeyValueTable table;
    // The file is read first so that `writeDesign` keeps the lines it does not own; a file that
    // exists but cannot be read stops the save before anything is written.
    if (!table.LoadOrCreateTable(file_)) {
        report("The design file " + file_.filename().string() +
               " cannot be read, so it is not overwritten");
        return false;
    }
    writeDesign(table, design);
    if (!table.SaveTable(file_)) {
        report("The design file " + file_.filename().string() + " could not be written");
        return false;
    }
    return true;
}

bool Dashboard::writeDefault() {
    if (file_.empty()) {
        report("No controller model is known yet: the design has no file to go to");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // The built-in design replaces the file wholesale, then is read back through `load`, so the
    // memory and the signals follow the file.
    if (!designTable(defaultDesign()).SaveTable(file_)) {
        report("The design file " + file_.filename().string() + " could not be written");
        return false;
    }
    return load(file_) == LoadResult::Loaded;
}

bool Dashboard::switchedOn() {
    if (file_.empty()) {
        return false;
    }
    std::error_code ec;
    // The default is written only when the existence check succeeds and finds no file; if the
    // check itself fails, the file is loaded, which reports the fault instead of overwriting it.
    if (!std::filesystem::exists(file_, ec) && !ec) {
        return writeDefault();
    }
    return load(file_) == LoadResult::Loaded;
}

bool Dashboard::select(ObjectRef ref) {
    if (!editing() || rectOf(ref) == nullptr) {
        return false;
    }
    if (selected_ != ref) {
        selected_ = ref;
        selectionChanged.notify();
    }
    return true;
}

void Dashboard::clearSelection() {
    if (selected_) {
        selected_.reset();
        selectionChanged.notify();
    }
}

DesignRect* Dashboard::rectOf(ObjectRef ref) {
    // The lookup lives in the const overload; the cast only restores the constness this object
    // already has.
    return const_cast<DesignRect*>(std::as_const(*this).rectOf(ref));
}

const DesignRect* Dashboard::rectOf(ObjectRef ref) const {
    const auto kind = editorKind(ref.kind);
    if (!kind) {
        return nullptr;
    }
    // Each instrument has one optional rectangle; an absent instrument gives null.
    if (!kind->free) {
        const auto& r = design.instrument(kind->instrument);
        return r ? &*r : nullptr;
    }
    const auto& list = design.list(kind->freeKind);
    // Numbers start at 1, so number 1 is element 0; 0 or a number past the end gives null.
    if (ref.number < 1 || ref.number > static_cast<int>(list.size())) {
        return nullptr;
    }
    return &list[static_cast<std::size_t>(ref.number - 1)].rect;
}

FreeObject* Dashboard::objectOf(ObjectRef ref) {
    const auto kind = editorKind(ref.kind);
    if (!kind || !kind->free) {
        return nullptr;
    }
    auto& list = design.list(kind->freeKind);
    if (ref.number < 1 || ref.number > static_cast<int>(list.size())) {
        return nullptr;
    }
    return &list[static_cast<std::size_t>(ref.number - 1)];
}

int Dashboard::step() const {
    const int g = design.effectiveGrid();
    // A grid of 0 or less is off, and the step is then 1.
    return g > 0 ? g : 1;
}

int Dashboard::snap(int value, int grid) {
    if (grid < 1 || value % grid == 0) {
        return value;
    }
    // The next multiple above (for negative places as well).
    const int below = value >= 0 ? value / grid * grid : -((-value + grid - 1) / grid * grid);
    return below + grid;
}

bool Dashboard::moveSelected(int left, int top) {
    DesignRect* r = selected_ ? rectOf(*selected_) : nullptr;
    if (r == nullptr) {
        return false;
    }
    const int g = design.effectiveGrid();
    r->left = snap(left, g);
    r->top = snap(top, g);
    changed.notify();
    return true;
}

bool Dashboard::resizeSelected(bool width, bool grow) {
    DesignRect* r = selected_ ? rectOf(*selected_) : nullptr;
    if (r == nullptr) {
        return false;
    }
    int& side = width ? r->width : r->height;
    const int s = step();
    if (grow) {
        side += s;
    } else if (side > 2) {
        side = std::max(1, side - s);
    } else {
        return false;
    }
    changed.notify();
    return true;
}

bool Dashboard::frameSelected(bool grow) {
    FreeObject* o = selected_ ? objectOf(*selected_) : nullptr;
    // Only editor kinds 1 and 2 take a label inset.
    if (o == nullptr || selected_->kind > 2) {
        return false;
    }
    const int next = o->frame + (grow ? 1 : -1);
    // The inset on both sides must stay below the smaller side: for a 10×6 box, 3 is refused (6 ≥
    // 6) and 2 is accepted (4 < 6).
    if (next < 0 || 2 * next >= std::min(o->rect.width, o->rect.height)) {
        return false;
    }
    o->frame = next;
    changed.notify();
    return true;
}

bool Dashboard::full(FreeKind kind) {
    if (static_cast<int>(design.list(kind).size()) >= MaxObjectsPerKind) {
        report("A design holds at most 100 objects of a kind");
        return true;
    }
    return false;
}

bool Dashboard::copySelected() {
    FreeObject* o = selected_ ? objectOf(*selected_) : nullptr;
    if (o == nullptr) {
        return false;
    }
    // `objectOf` succeeded, so the kind is valid and free.
    const auto kind = editorKind(selected_->kind)->freeKind;
    if (full(kind)) {
        return false;
    }
    // The copy is taken before `push_back`, which may reallocate the list that `o` points into.
    const FreeObject copy = *o;
    design.list(kind).push_back(copy);
    clearSelection();
    changed.notify();
    return true;
}

bool Dashboard::deleteSelected() {
    if (!selected_ || rectOf(*selected_) == nullptr) {
        return false;
    }
    const ObjectRef ref = *selected_;
    const auto kind = editorKind(ref.kind);
    // The selection goes before the erase, since the objects after it change number.
    clearSelection();
    if (kind->free) {
        auto& list = design.list(kind->freeKind);
        list.erase(list.begin() + (ref.number - 1));
    } else {
        design.instrument(kind->instrument).reset();
    }
    changed.notify();
    return true;
}

bool Dashboard::create(int kindNumber, const FreeObject& staging) {
    const auto kind = editorKind(kindNumber);
    if (!kind) {
        return false;
    }
    FreeObject o = staging;
    // Sides are at least 1, whatever the staging holds.
    o.rect.width = std::max(1, o.rect.width);
    o.rect.height = std::max(1, o.rect.height);
    if (!kind->free) {
        // An instrument keeps only the rectangle; the other staged fields are dropped.
        design.instrument(kind->instrument) = o.rect;
    } else {
        if (full(kind->freeKind)) {
            return false;
        }
        if (kind->freeKind == FreeKind::Draw) {
            // A drawn object never has a picture; the other kinds keep only a plain file name.
            o.image.clear();
        } else if (!o.image.empty() && !isPlainFileName(o.image)) {
            report("\"" + o.image + "\" is no file of the designs folder: the object has no picture");
            o.image.clear();
        }
        design.list(kind->freeKind).push_back(std::move(o));
    }
    changed.notify();
    return true;
}

bool Dashboard::applySelected(const FreeObject& staging) {
    if (!selected_ || rectOf(*selected_) == nullptr) {
        return false;
    }
    const int kind = selected_->kind;
    // Afterwards nothing is selected, and a free object ends up at the end of its list under a new
    // number.
    deleteSelected();
    return create(kind, staging);
}

std::optional<FreeObject> Dashboard::staged(ObjectRef ref) const {
    const auto kind = editorKind(ref.kind);
    const DesignRect* r = rectOf(ref);
    if (!kind || r == nullptr) {
        return std::nullopt;
    }
    if (kind->free) {
        // `rectOf` above has already checked that the number is within the list.
        return design.list(kind->freeKind)[static_cast<std::size_t>(ref.number - 1)];
    }
    // An instrument is staged as an object that holds only its rectangle, with all other fields
    // left at their defaults.
    FreeObject o;
    o.rect = *r;
    return o;
}

}  // namespace kx
