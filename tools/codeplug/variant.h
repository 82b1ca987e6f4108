// Configuration variants: a variant's text is generated from its base text
// and an overlay that holds only the lines in which the variant differs
// (tools/codeplug/FORMAT.md, "Variants"). The generated text is checked in
// beside the overlay; a variant's base may itself be a variant.
//
// Overlay form:
//   - the leading comment lines (up to the first line that is not a
//     comment) are the variant's header; they replace the base's header
//     (its leading comment lines up to the first blank line);
//   - `base FILE` (one, before any other line) names the base text,
//     relative to the overlay's folder;
//   - an assignment or `table` line for the same parameter and entries (or
//     the same table) as a line of the base replaces that line where it
//     stands; one that overlaps a base line's entries without naming the
//     same ones is an error, and so is one equal to the base line;
//   - lines starting with `##` are notes of the overlay only;
//   - every other line (comments, blank lines, assignments the base does
//     not have) is appended, in order, after the base text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace codeplug {

inline constexpr std::string_view kOverlaySuffix = ".overlay";

// The FILE of the overlay's `base` line; false with a message when it has
// none (or more than one).
bool OverlayBaseName(std::string_view overlay, std::string& base, std::string& error);

// The variant's text from the base's text and the overlay's. The names go
// into the generated text's notice (base_name, overlay_name: file names).
// False with every error (each naming its overlay line) when the overlay
// breaks a rule above; out is then unchanged.
bool GenerateVariant(std::string_view base, std::string_view overlay, std::string_view base_name,
                     std::string_view overlay_name, std::string& out, std::vector<std::string>& errors);

// The variant file of an overlay: its path with ".overlay" replaced by ".cfg".
std::string VariantPathOf(const std::string& overlay_path);

// One overlay file regenerated: its variant's path and text, or errors.
struct VariantRun {
    std::string overlay_path;
    std::string variant_path;
    std::string text;
    std::vector<std::string> errors;
};

// Regenerates the variants of the overlay files, bases first: an overlay
// whose base is another overlay's variant takes that variant's generated
// text (not the file's), so a chain is checked as a whole. Files are read,
// nothing is written. The runs come in the order they were generated.
std::vector<VariantRun> RegenerateVariants(const std::vector<std::string>& overlay_paths);

}  // namespace codeplug
