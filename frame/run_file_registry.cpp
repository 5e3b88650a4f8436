/*
 * Collects the files named at start-up in one list and compares them in pairs. The registering
 * calls build a File and hand it to Add, which normalises the path once; Check takes the first
 * clash and ends the start-up with the text of Refusal. A file added after Check has not been
 * compared by it.
 */
#include "frame/run_file_registry.h"

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "gridio/grid_output.h"

void RunFileRegistry::Read(std::string what, const std::string& path, std::string group)
{
    Add({std::move(what), path, Use::Read, std::move(group), {}, false, {}});
}

void RunFileRegistry::Written(std::string what, const std::string& path, std::string group, std::string claim)
{
    Add({std::move(what), path, Use::Written, std::move(group), std::move(claim), false, {}});
}

void RunFileRegistry::DatedStem(std::string what, const std::string& stem, std::string group)
{
    File file{std::move(what), stem, Use::Written, std::move(group), {}, true, {}};
    Add(std::move(file));
}

void RunFileRegistry::Add(File file)
{
    // An empty path is dropped here, so callers need not test for one.
    if (file.path.empty()) return;
    file.normalised = NormalisedPath(file.path);
    files_.push_back(std::move(file));
}

bool RunFileRegistry::SameFile(const File& a, const File& b)
{
    if (a.stem == b.stem) return a.normalised == b.normalised;
    const File& stem = a.stem ? a : b;
    const std::string& name = a.stem ? b.normalised : a.normalised;
    const std::size_t n = stem.normalised.size();
    // The length is tested first because it keeps name[n] and the digit loop in range. For the
    // stem "/out/q" (n = 6), "/out/q_1998.grd" matches with digits at 7 to 10, while
    // "/out/q_19.grd" fails at the dot at 9.
    if (name.size() < n + 1 + kDatedDigits || name.compare(0, n, stem.normalised) != 0 || name[n] != '_') {
        return false;
    }
    for (std::size_t k = n + 1; k <= n + kDatedDigits; ++k) {
        if (name[k] < '0' || name[k] > '9') return false;
    }
    return true;
}

RunFileRegistry::Clash RunFileRegistry::FirstClash() const
{
    // The result points into files_, so a later Add may leave it dangling.
    for (std::size_t later = 1; later < files_.size(); ++later) {
        const File& b = files_[later];
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const File& a = files_[earlier];
            if (!SameFile(a, b)) continue;
            if (!a.group.empty() && a.group == b.group) continue;
            if (b.use == Use::Written) return {&b, &a};
            // Two files that are only read fall through: sharing an input is no clash.
            if (a.use == Use::Written) return {&a, &b};
        }
    }
    return {};
}

std::string RunFileRegistry::Refusal(const Clash& clash)
{
    const File& writer = *clash.writer;
    const std::string claim = writer.claim.empty() ? writer.what + " " + writer.path : writer.claim;
    // A stem is not a complete file name, so the message shows the path of the file it would hit.
    const std::string& path = writer.stem ? clash.other->normalised : writer.normalised;
    return claim + " would overwrite " + clash.other->what + ": " + path;
}

void RunFileRegistry::Check(DiagStream* log) const
{
    if (const Clash clash = FirstClash()) fatal(log, err::kOutputOverwritesInput, Refusal(clash));
}
