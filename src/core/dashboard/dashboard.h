#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/design.h"
#include "shell/signal.h"

namespace kx {

// One object of the dashboard as the editor names it: editor kind 1..12 and, for the free kinds
// 1..4, the number in its list from 1.
struct ObjectRef {
    int kind = 0;
    int number = 0;
    bool operator==(const ObjectRef&) const = default;
};

// The loaded design, its file and its in-place editing. Everything is in design units; the
// window scales for drawing and hands moves back in design units.
class Dashboard {
  public:
    struct Parts {
        // The folder of design files ("Design") and of pictures ("Config_F1").
        std::filesystem::path designFolder;
        std::filesystem::path picturesFolder;
        // Editing is possible only while this says so (the editor box in service mode).
        std::function<bool()> editingAllowed;
    };
    explicit Dashboard(Parts parts) : p_(std::move(parts)) {}

    Design design;
    // The DIN1 display's level (0..99), kept from the last reply that had one.
    int din1Level = 0;

    // --- the file -----------------------------------------------------------------------------
    enum class LoadResult : std::uint8_t { Loaded, Missing, Unreadable };
    // Reads the design of `file` (a name inside the design folder, as `designFileName` gives).
    // The selection is cleared first. A missing file leaves the design in memory as it was
    // (it can be saved under the new name); an unreadable one as well, with a problem reported.
    LoadResult load(const std::filesystem::path& file);
    const std::filesystem::path& file() const { return file_; }
    // Writes the design to the current file (existing lines kept, stale keys of this design
    // removed). False, with the reason reported, when there is no file name or the write failed;
    // the old file is then intact.
    bool save();
    // Rewrites the current file with the built-in design and loads it.
    bool writeDefault();
    // The dashboard is switched on: a model without a design file of its own gets the built-in
    // one (nothing is overwritten); otherwise the file is read again. False when there is still
    // no design to show.
    bool switchedOn();
    // The file of a picture name, or none for a name that is no plain file name.
    std::optional<std::filesystem::path> picture(const std::string& name) const {
        return pictureFile(p_.picturesFolder, name);
    }
    const std::filesystem::path& picturesFolder() const { return p_.picturesFolder; }

    // --- editing ------------------------------------------------------------------------------
    bool editing() const { return p_.editingAllowed && p_.editingAllowed(); }
    // Editing was switched: the selection goes.
    void editingChanged() { clearSelection(); }

    const std::optional<ObjectRef>& selected() const { return selected_; }
    // Selects an existing object (only while editing); false otherwise.
    bool select(ObjectRef ref);
    void clearSelection();

    // The rectangle of an object, or null when there is no such object.
    DesignRect* rectOf(ObjectRef ref);
    const DesignRect* rectOf(ObjectRef ref) const;
    FreeObject* objectOf(ObjectRef ref);

    // Drops the selected object at a new place; with the grid on, a place off the grid goes to
    // the next multiple above.
    bool moveSelected(int left, int top);
    // One step of the width or height of the selected object (the grid step with the grid on,
    // else 1) in the direction of `grow`; a side of 2 or less is not reduced, and never goes
    // below 1.
    bool resizeSelected(bool width, bool grow);
    // One step of the label inset of a selected text or data box; never below 0 nor as large as
    // the box's smaller side.
    bool frameSelected(bool grow);
    // Copies the selected free object to the end of its list; false for instruments and when the
    // kind is full.
    bool copySelected();
    // Deletes the selected object: a free object leaves its list (the following ones move up a
    // number), an instrument becomes absent.
    bool deleteSelected();
    // A new object of editor kind `kind` from `staging` (an instrument takes only its rectangle).
    // False when no kind is chosen or the kind is full.
    bool create(int kind, const FreeObject& staging);
    // The selected object is replaced by `staging`: deleted, then created anew (a free object
    // goes to the end of its list).
    bool applySelected(const FreeObject& staging);

    // The properties of an object as the object window stages them.
    std::optional<FreeObject> staged(ObjectRef ref) const;

    // The grid's step for resizing and placing: the grid step when effective, else 1.
    int step() const;
    static int snap(int value, int grid);

    // --- events -------------------------------------------------------------------------------
    // The design was loaded or changed by an edit: redraw.
    Signal<> changed;
    // A design was read from its file: whatever referred to the old objects is closed.
    Signal<> loaded;
    Signal<> selectionChanged;
    // Something about the design file the user should know (a sentence).
    Signal<const std::string&> problem;
    // The file was missing at a load: the dashboard is switched off.
    Signal<> fileMissing;

  private:
    void report(const std::string& text) { problem.notify(text); }
    bool full(FreeKind kind);

    Parts p_;
    std::filesystem::path file_;
    std::optional<ObjectRef> selected_;
};

}  // namespace kx
