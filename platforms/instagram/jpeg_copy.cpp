// The Instagram JPEG copy, built as the loadable module libquintaro_imaging.so: libvips and
// libjpeg, with the eighty-odd libraries libvips brings, are opened only when a run first makes
// a copy, not when the program starts (platforms/instagram/client.cpp loads it).
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips8>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/text.h"
#include "platforms/instagram/client.h"
#include "platforms/instagram/jpeg_copy.h"

namespace quintaro {
namespace {

using vips::VImage;

// libvips starts once per process, whichever thread asks first. Its operation cache is off: each
// file is converted once, and a cached decode of a large image would hold its memory for the
// rest of the run.
void start_image_library() {
    static const bool started = [] {
        if (VIPS_INIT("quintaro") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    if (!started)
        throw AppError("The image library could not start, so no Instagram copy can be made.",
                       FailureKind::RequestRefused);
}

// The first line of libvips' own explanation; its error buffer is cleared for the next file.
std::string image_library_detail(const vips::VError& error) {
    std::string detail = error.what();
    vips_error_clear();
    if (const auto end = detail.find('\n'); end != std::string::npos) detail.erase(end);
    return detail.empty() ? "unknown image error" : detail;
}

std::string whole_number(std::uint64_t value) {
    char buffer[24];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

// "9.63 MB": decimal megabytes, as Instagram counts them, to two decimals at most.
std::string megabytes(std::uintmax_t bytes) {
    return format_general(std::round(static_cast<double>(bytes) / 10'000.0) / 100.0) + " MB";
}

std::uintmax_t size_of(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Opened for one pass from top to bottom, so that the pixels stream from the file to the encoder
// and memory stays near one strip of the image. A truncated file fails instead of being filled up
// with grey. Opening reads the header only.
VImage open_image(const std::string& path) {
    try {
        return VImage::new_from_file(
            path.c_str(),
            VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    } catch (const vips::VError& error) {
        throw AppError("Cannot open the image " + path + ": " + image_library_detail(error),
                       FailureKind::RequestRefused);
    }
}

int orientation_of(const VImage& image) {
    if (!image.get_typeof(VIPS_META_ORIENTATION)) return 1;
    const int orientation = image.get_int(VIPS_META_ORIENTATION);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

bool is_jpeg(const VImage& image) {
    return image.get_typeof("vips-loader") && std::string(image.get_string("vips-loader")) == "jpegload";
}

// What a header says, checked before any pixel is decoded.
void refuse_implausible_size(const std::string& path, const VImage& image) {
    const auto width = static_cast<std::uint64_t>(image.width());
    const auto height = static_cast<std::uint64_t>(image.height());
    const std::uint64_t pixels = width * height;
    const std::uintmax_t bytes = size_of(path);
    const std::string declares = "Cannot open the image " + path + ": it declares " + whole_number(width) + "×" +
                                 whole_number(height) + " pixels";
    if (pixels > bytes * MAX_PIXELS_PER_FILE_BYTE) {
        throw AppError(declares + " in a " + whole_number(bytes) + "-byte file; refusing to decode it.",
                       FailureKind::RequestRefused);
    }
    if (pixels > MAX_SOURCE_PIXELS) {
        throw AppError(declares + ", more than " + whole_number(MAX_SOURCE_PIXELS / 1'000'000) +
                           " megapixels; refusing to decode it.",
                       FailureKind::RequestRefused);
    }
}

// ---------------------------------------------------------------------------------------------
// The lossless turn of a JPEG source.
//
// A JPEG that only has to be turned or mirrored is righted in the DCT domain, as jpegtran does:
// its quantised coefficients are read, moved block by block (a transpose and sign changes within
// each 8x8 block) and entropy-coded again, so no pixel is decoded and the copy loses nothing.
// libjpeg's own transform (tjTransform) keeps the whole source's coefficients and a whole turned
// copy of them in memory, two bytes per sample twice: about 300 MB for a 24-megapixel 4:4:4
// photo, more than decoding it. Here the source's coefficients go to a temporary file as they are
// decoded, and the turned image is read back from it a strip at a time while the encoder writes
// it, so memory stays near one strip whatever the image size. The temporary file is unlinked at
// once and goes when it is closed.

// Righting an EXIF orientation: the transpose (if any) first, then the mirrors in the result.
struct Righting {
    bool transpose = false;
    bool mirror_x = false;
    bool mirror_y = false;
};

// EXIF orientation -> what rights it: 2 mirrored, 3 upside down, 4 mirrored upside down,
// 5 transposed, 6 turned a quarter anticlockwise (righted clockwise), 7 transverse, 8 turned a
// quarter clockwise.
Righting righting_for(int orientation) {
    switch (orientation) {
        case 2: return {false, true, false};
        case 3: return {false, true, true};
        case 4: return {false, false, true};
        case 5: return {true, false, false};
        case 6: return {true, true, false};
        case 7: return {true, true, true};
        case 8: return {true, false, true};
        default: return {};
    }
}

constexpr std::size_t BLOCK_BYTES = sizeof(JBLOCK);

// A run of coefficient blocks (std::vector cannot hold C arrays).
class BlockBuffer {
public:
    void resize(std::size_t blocks) {
        blocks_ = std::make_unique<JBLOCK[]>(blocks);
        size_ = blocks;
    }
    JBLOCK* data() { return blocks_.get(); }
    const JBLOCK* data() const { return blocks_.get(); }
    JBLOCK& operator[](std::size_t at) { return blocks_[at]; }
    const JBLOCK& operator[](std::size_t at) const { return blocks_[at]; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<JBLOCK[]> blocks_;
    std::size_t size_ = 0;
};

// What the strips of source columns may hold, all components together, while a transposed image
// is written.
constexpr std::size_t STRIP_BYTES = 8u << 20;

// One component's coefficients of the source, kept in a region of the temporary file. libjpeg
// sees it as a virtual block array and reaches it through a window of a few block rows.
struct StoredBlocks {
    int fd = -1;
    off_t base = 0;
    JDIMENSION blocks_per_row = 0;
    JDIMENSION rows = 0;
    JDIMENSION window_rows = 0;
    BlockBuffer window;
    std::vector<JBLOCKROW> pointers;
    JDIMENSION first = 0;
    JDIMENSION shown = 0;  // rows in the window
    bool dirty = false;

    off_t offset_of(JDIMENSION row, JDIMENSION column = 0) const {
        return base + static_cast<off_t>((static_cast<std::size_t>(row) * blocks_per_row + column) * BLOCK_BYTES);
    }
    bool flush() {
        if (!dirty) return true;
        dirty = false;
        const std::size_t bytes = static_cast<std::size_t>(shown) * blocks_per_row * BLOCK_BYTES;
        return write_all(fd, window.data(), bytes, offset_of(first));
    }
    // Rows that were never written read as zeros, as libjpeg's pre-zeroed arrays do.
    bool read(JDIMENSION row, JDIMENSION column, JDIMENSION count, JBLOCK* into) const {
        std::memset(into, 0, count * BLOCK_BYTES);
        return read_some(fd, into, count * BLOCK_BYTES, offset_of(row, column));
    }
    JBLOCKARRAY show(JDIMENSION start, JDIMENSION count, bool writable) {
        if (start < first || start + count > first + shown) {
            if (!flush()) return nullptr;
            first = start;
            shown = std::min(std::max(window_rows, count), rows - start);
            if (shown > window_rows) return nullptr;
            for (JDIMENSION r = 0; r < shown; ++r) {
                if (!read(first + r, 0, blocks_per_row, pointers[r])) return nullptr;
            }
        }
        dirty = dirty || writable;
        return pointers.data() + (start - first);
    }

    static bool write_all(int fd, const void* data, std::size_t bytes, off_t at) {
        const char* from = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd, from, bytes, at);
            if (n <= 0) return false;
            from += n;
            bytes -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }
    static bool read_some(int fd, void* data, std::size_t bytes, off_t at) {
        char* into = static_cast<char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::pread(fd, into, bytes, at);
            if (n < 0) return false;
            if (n == 0) return true;  // past the end: never written, stays zero
            into += n;
            bytes -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }
};

// Where each coefficient of a righted block comes from, and its sign: a transpose swaps the two
// frequencies; a mirror negates the odd frequencies across it.
struct BlockMove {
    std::array<int, DCTSIZE2> from{};
    std::array<JCOEF, DCTSIZE2> sign{};

    explicit BlockMove(const Righting& how) {
        for (int row = 0; row < DCTSIZE; ++row) {
            for (int column = 0; column < DCTSIZE; ++column) {
                const int at = row * DCTSIZE + column;
                from[at] = how.transpose ? column * DCTSIZE + row : at;
                const bool negate = (how.mirror_x && column % 2 == 1) != (how.mirror_y && row % 2 == 1);
                sign[at] = negate ? -1 : 1;
            }
        }
    }
    void apply(const JBLOCK& source, JBLOCK& target) const {
        for (int at = 0; at < DCTSIZE2; ++at) target[at] = static_cast<JCOEF>(source[from[at]] * sign[at]);
    }
};

// One component of the righted image, made on demand from the stored source as the encoder asks
// for its block rows. A transposed row is a source column: those come from a strip of source
// columns read for every source row at once.
struct RightedBlocks {
    const StoredBlocks* source = nullptr;
    Righting how;
    BlockMove move{Righting{}};
    JDIMENSION width = 0;  // blocks of the righted component, without padding
    JDIMENSION height = 0;
    JDIMENSION blocks_per_row = 0;  // with padding to whole MCUs
    JDIMENSION rows = 0;
    BlockBuffer window;
    std::vector<JBLOCKROW> pointers;
    BlockBuffer line;   // one source row
    BlockBuffer strip;  // source columns [strip_first, strip_first + strip_columns) of every row
    JDIMENSION strip_columns = 0;
    JDIMENSION strip_first = 0;
    JDIMENSION strip_shown = 0;

    // The source position of a righted block position, undoing the mirrors then the transpose.
    // A mirror only ever applies to a component without padding (the turn is perfect).
    JDIMENSION unmirrored(JDIMENSION at, JDIMENSION size, bool mirror) const {
        return mirror && at < size ? size - 1 - at : at;
    }

    bool load_strip(JDIMENSION wanted_first, JDIMENSION wanted_last, bool going_down) {
        const JDIMENSION columns = source->blocks_per_row;
        JDIMENSION start =
            going_down ? (wanted_last + 1 >= strip_columns ? wanted_last + 1 - strip_columns : 0) : wanted_first;
        start = std::min(start, columns > strip_columns ? columns - strip_columns : 0);
        strip_first = start;
        strip_shown = std::min(strip_columns, columns - start);
        for (JDIMENSION row = 0; row < source->rows; ++row) {
            if (!source->read(row, start, strip_shown, strip.data() + static_cast<std::size_t>(row) * strip_columns)) {
                return false;
            }
        }
        return true;
    }

    bool make_transposed_rows(JDIMENSION start, JDIMENSION count) {
        // Row r of the result is source column unmirrored(r): find the columns this call needs.
        JDIMENSION low = source->blocks_per_row, high = 0;
        for (JDIMENSION r = start; r < start + count; ++r) {
            const JDIMENSION column = unmirrored(r, height, how.mirror_y);
            low = std::min(low, column);
            high = std::max(high, column);
        }
        if (high >= source->blocks_per_row) return false;
        if (strip_shown == 0 || low < strip_first || high >= strip_first + strip_shown) {
            if (!load_strip(low, high, how.mirror_y)) return false;
        }
        for (JDIMENSION r = 0; r < count; ++r) {
            const JDIMENSION column = unmirrored(start + r, height, how.mirror_y) - strip_first;
            JBLOCKROW out = pointers[r];
            for (JDIMENSION x = 0; x < blocks_per_row; ++x) {
                const JDIMENSION row = unmirrored(x, width, how.mirror_x);
                if (row >= source->rows) {
                    std::memset(out[x], 0, BLOCK_BYTES);
                    continue;
                }
                move.apply(strip[static_cast<std::size_t>(row) * strip_columns + column], out[x]);
            }
        }
        return true;
    }

    bool make_plain_rows(JDIMENSION start, JDIMENSION count) {
        for (JDIMENSION r = 0; r < count; ++r) {
            const JDIMENSION row = unmirrored(start + r, height, how.mirror_y);
            if (row >= source->rows || !source->read(row, 0, source->blocks_per_row, line.data())) return false;
            JBLOCKROW out = pointers[r];
            for (JDIMENSION x = 0; x < blocks_per_row; ++x) {
                const JDIMENSION column = unmirrored(x, width, how.mirror_x);
                if (column >= source->blocks_per_row) return false;
                move.apply(line[column], out[x]);
            }
        }
        return true;
    }

    JBLOCKARRAY show(JDIMENSION start, JDIMENSION count) {
        if (count > pointers.size()) return nullptr;
        const bool made = how.transpose ? make_transposed_rows(start, count) : make_plain_rows(start, count);
        return made ? pointers.data() : nullptr;
    }
};

// libjpeg reports errors through a jump back to the call that started the work, warnings through
// a message; a warning (corrupt or truncated data) makes the turn give way to the decoding path,
// which judges the file on its own terms.
struct JpegErrors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    int warnings = 0;
};

extern "C" {
[[noreturn]] void jump_back(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void count_warning(j_common_ptr cinfo, int level) {
    if (level < 0) ++reinterpret_cast<JpegErrors*>(cinfo->err)->warnings;
}
}

// Everything one lossless turn holds; its destructor releases it whatever happened.
struct LosslessTurn {
    JpegErrors errors;
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    bool source_made = false;
    bool target_made = false;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    int fd = -1;
    off_t stored_bytes = 0;  // in the temporary file so far
    std::vector<std::unique_ptr<StoredBlocks>> stored;
    std::vector<std::unique_ptr<RightedBlocks>> righted;
    std::vector<jvirt_barray_ptr> righted_handles;
    decltype(jpeg_memory_mgr::access_virt_barray) libjpeg_access = nullptr;

    LosslessTurn() = default;
    LosslessTurn(const LosslessTurn&) = delete;
    LosslessTurn& operator=(const LosslessTurn&) = delete;
    ~LosslessTurn() {
        if (target_made) jpeg_destroy_compress(&target);
        if (source_made) jpeg_destroy_decompress(&source);
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        if (fd >= 0) ::close(fd);
    }

    static LosslessTurn& of(j_common_ptr cinfo) { return *static_cast<LosslessTurn*>(cinfo->client_data); }

    StoredBlocks* add_stored(JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION window_rows) noexcept {
        try {
            auto blocks = std::make_unique<StoredBlocks>();
            blocks->fd = fd;
            blocks->base = stored_bytes;
            blocks->blocks_per_row = blocks_per_row;
            blocks->rows = rows;
            blocks->window_rows = std::max<JDIMENSION>(window_rows, 1);
            blocks->window.resize(static_cast<std::size_t>(blocks->window_rows) * blocks_per_row);
            for (JDIMENSION r = 0; r < blocks->window_rows; ++r) {
                blocks->pointers.push_back(blocks->window.data() + static_cast<std::size_t>(r) * blocks_per_row);
            }
            stored_bytes += static_cast<off_t>(static_cast<std::size_t>(rows) * blocks_per_row * BLOCK_BYTES);
            stored.push_back(std::move(blocks));
            return stored.back().get();
        } catch (...) {
            return nullptr;
        }
    }
};

extern "C" {
jvirt_barray_ptr request_stored_blocks(j_common_ptr cinfo, int /*pool*/, boolean /*pre_zero*/,
                                       JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION max_access) {
    StoredBlocks* blocks = LosslessTurn::of(cinfo).add_stored(blocks_per_row, rows, max_access);
    if (!blocks) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(cinfo);
    }
    return reinterpret_cast<jvirt_barray_ptr>(blocks);
}

JBLOCKARRAY access_stored_blocks(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                                 boolean writable) {
    JBLOCKARRAY rows = reinterpret_cast<StoredBlocks*>(handle)->show(start, count, writable != FALSE);
    if (!rows) {
        cinfo->err->msg_code = JERR_FILE_READ;
        cinfo->err->error_exit(cinfo);
    }
    return rows;
}

JBLOCKARRAY access_righted_blocks(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                                  boolean writable) {
    LosslessTurn& turn = LosslessTurn::of(cinfo);
    const auto ours = std::find(turn.righted_handles.begin(), turn.righted_handles.end(), handle);
    if (ours == turn.righted_handles.end()) return turn.libjpeg_access(cinfo, handle, start, count, writable);
    JBLOCKARRAY rows = reinterpret_cast<RightedBlocks*>(handle)->show(start, count);
    if (!rows) {
        cinfo->err->msg_code = JERR_FILE_READ;
        cinfo->err->error_exit(cinfo);
    }
    return rows;
}
}

// A perfect turn: every edge that a mirror moves is a whole number of MCUs (the coded blocks past
// the picture's edge would otherwise come out on the wrong side); a transpose alone is always
// perfect. Only 8-bit YCbCr is taken: grey must become RGB, and CMYK and the rarer colour
// layouts go through the decoder.
bool turns_perfectly(const jpeg_decompress_struct& source, const Righting& how) {
    if (source.data_precision != 8 || source.num_components != 3 || source.jpeg_color_space != JCS_YCbCr) {
        return false;
    }
    const JDIMENSION width = how.transpose ? source.image_height : source.image_width;
    const JDIMENSION height = how.transpose ? source.image_width : source.image_height;
    const auto mcu_width =
        static_cast<JDIMENSION>((how.transpose ? source.max_v_samp_factor : source.max_h_samp_factor) * DCTSIZE);
    const auto mcu_height =
        static_cast<JDIMENSION>((how.transpose ? source.max_h_samp_factor : source.max_v_samp_factor) * DCTSIZE);
    return !(how.mirror_x && width % mcu_width != 0) && !(how.mirror_y && height % mcu_height != 0);
}

// A transposed image swaps its sides, each component's sampling factors and each quantisation
// table's two frequencies, as its coefficients do.
void transpose_parameters(jpeg_compress_struct& target) {
    std::swap(target.image_width, target.image_height);
    for (int c = 0; c < target.num_components; ++c) {
        std::swap(target.comp_info[c].h_samp_factor, target.comp_info[c].v_samp_factor);
    }
    for (JQUANT_TBL* table : target.quant_tbl_ptrs) {
        if (!table) continue;
        for (int row = 0; row < DCTSIZE; ++row) {
            for (int column = row + 1; column < DCTSIZE; ++column) {
                std::swap(table->quantval[row * DCTSIZE + column], table->quantval[column * DCTSIZE + row]);
            }
        }
    }
}

JDIMENSION rounded_up(JDIMENSION value, JDIMENSION step) { return (value + step - 1) / step * step; }

// The righted components as the encoder will ask for them, sized as libjpeg sizes a component:
// its share of the picture in blocks, padded to whole MCUs. The strips of all components share
// STRIP_BYTES.
void make_righted_blocks(LosslessTurn& turn, const Righting& how) {
    const jpeg_compress_struct& target = turn.target;
    int max_h = 1, max_v = 1;
    for (int c = 0; c < target.num_components; ++c) {
        max_h = std::max(max_h, target.comp_info[c].h_samp_factor);
        max_v = std::max(max_v, target.comp_info[c].v_samp_factor);
    }
    for (int c = 0; c < target.num_components; ++c) {
        const auto h = static_cast<JDIMENSION>(target.comp_info[c].h_samp_factor);
        const auto v = static_cast<JDIMENSION>(target.comp_info[c].v_samp_factor);
        auto blocks = std::make_unique<RightedBlocks>();
        blocks->source = turn.stored.at(static_cast<std::size_t>(c)).get();
        blocks->how = how;
        blocks->move = BlockMove(how);
        blocks->width = (target.image_width * h + static_cast<JDIMENSION>(max_h * DCTSIZE) - 1) /
                        static_cast<JDIMENSION>(max_h * DCTSIZE);
        blocks->height = (target.image_height * v + static_cast<JDIMENSION>(max_v * DCTSIZE) - 1) /
                         static_cast<JDIMENSION>(max_v * DCTSIZE);
        blocks->blocks_per_row = rounded_up(blocks->width, h);
        blocks->rows = rounded_up(blocks->height, v);
        blocks->window.resize(static_cast<std::size_t>(v) * blocks->blocks_per_row);
        for (JDIMENSION r = 0; r < v; ++r) {
            blocks->pointers.push_back(blocks->window.data() + static_cast<std::size_t>(r) * blocks->blocks_per_row);
        }
        if (how.transpose) {
            const std::size_t column_bytes = std::max<std::size_t>(blocks->source->rows * BLOCK_BYTES, 1);
            const auto fitting =
                static_cast<JDIMENSION>(STRIP_BYTES / static_cast<std::size_t>(target.num_components) / column_bytes);
            blocks->strip_columns = std::min(blocks->source->blocks_per_row, std::max(v, fitting));
            blocks->strip.resize(static_cast<std::size_t>(blocks->strip_columns) * blocks->source->rows);
        } else {
            blocks->line.resize(blocks->source->blocks_per_row);
        }
        turn.righted_handles.push_back(reinterpret_cast<jvirt_barray_ptr>(blocks.get()));
        turn.righted.push_back(std::move(blocks));
    }
}

// Reads the source's coefficients into the temporary file, then writes the righted image from it.
// False when the turn cannot be perfect or libjpeg failed or warned. libjpeg leaves by a jump back
// to the setjmp here; everything that must be released lives in `turn`, whose destructor runs in
// the caller.
bool run_lossless_turn(LosslessTurn& turn, const Righting& how) {
    turn.source.err = jpeg_std_error(&turn.errors.pub);
    turn.errors.pub.error_exit = jump_back;
    turn.errors.pub.emit_message = count_warning;
    turn.target.err = &turn.errors.pub;
    if (setjmp(turn.errors.jump)) return false;

    turn.source_made = true;
    jpeg_create_decompress(&turn.source);
    turn.source.client_data = &turn;
    turn.source.mem->request_virt_barray = request_stored_blocks;
    turn.source.mem->access_virt_barray = access_stored_blocks;
    jpeg_stdio_src(&turn.source, turn.in);
    jpeg_read_header(&turn.source, TRUE);  // no marker is saved, so none is copied
    if (!turns_perfectly(turn.source, how)) return false;
    jpeg_read_coefficients(&turn.source);
    if (turn.errors.warnings > 0 || turn.stored.size() != static_cast<std::size_t>(turn.source.num_components)) {
        return false;
    }
    for (const auto& blocks : turn.stored) {
        if (!blocks->flush()) return false;
    }

    turn.target_made = true;
    jpeg_create_compress(&turn.target);
    turn.target.client_data = &turn;
    jpeg_copy_critical_parameters(&turn.source, &turn.target);
    if (how.transpose) transpose_parameters(turn.target);
    turn.libjpeg_access = turn.target.mem->access_virt_barray;
    turn.target.mem->access_virt_barray = access_righted_blocks;
    make_righted_blocks(turn, how);
    jpeg_stdio_dest(&turn.target, turn.out);
    jpeg_write_coefficients(&turn.target, turn.righted_handles.data());
    jpeg_finish_compress(&turn.target);
    return turn.errors.warnings == 0;
}

// Writes `target` as the source JPEG turned upright without decoding it. False when that cannot be
// done perfectly; the caller then decodes.
bool turn_jpeg_losslessly(const std::string& source, const std::string& target, int orientation,
                          const std::string& scratch_folder) {
    LosslessTurn turn;
    std::string scratch = (std::filesystem::path(scratch_folder) / ".ig_coefficients_XXXXXX").string();
    turn.fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (turn.fd < 0) return false;
    ::unlink(scratch.c_str());
    turn.in = std::fopen(source.c_str(), "rb");
    turn.out = std::fopen(target.c_str(), "wb");
    if (!turn.in || !turn.out) return false;
    try {
        if (!run_lossless_turn(turn, righting_for(orientation))) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool written = std::fclose(std::exchange(turn.out, nullptr)) == 0;
    return written;
}

// ---------------------------------------------------------------------------------------------
// The decoded copy

// Righting an image (a turn or a flip) needs pixels from all over the source for its first output
// rows, so the source is decoded once, in order, into a temporary disc-backed image that the turn
// reads at random (the file goes when the image is closed). Memory stays near one strip here too,
// for the price of writing the decoded pixels once.
VImage turned_upright(const VImage& image) {
    VImage whole = VImage::new_temp_file("%s.v");
    image.write(whole);
    return whole.autorot();
}

VImage as_rgb8(VImage image) {
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

// Quality 95 with 4:2:0 chroma: libvips would keep full chroma from quality 90 up, which makes the
// copy larger and slower to write for a difference no one sees once Instagram re-encodes it.
void write_decoded_copy(VImage image, const std::string& target, double scale) {
    if (orientation_of(image) != 1) image = turned_upright(image);
    image = as_rgb8(image);
    if (scale < 1.0) image = image.resize(scale);
    image.jpegsave(
        target.c_str(),
        VImage::option()->set("Q", 95)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)->set("strip", true));
}

// How much smaller the next try is: down to Instagram's display width first, which costs nothing
// that Instagram would show; past that in proportion to the excess bytes (a JPEG's size follows
// its pixel count), with a margin so that one more try usually suffices.
double next_scale(double scale, int upright_width, std::uintmax_t bytes, std::uintmax_t max_bytes) {
    const double display = static_cast<double>(INSTAGRAM_MAX_IMAGE_WIDTH) / upright_width;
    if (display < scale) return display;
    return scale * std::sqrt(static_cast<double>(max_bytes) / static_cast<double>(bytes)) * 0.95;
}

// Tries before giving up: each one at least 5% smaller in each direction, and the area shrinks with
// the bytes, so a copy fits long before this unless it cannot fit at all.
constexpr int MAX_SCALING_TRIES = 8;

// `image` is the source as opened (its header read, nothing decoded yet); a smaller try opens the
// source again, since a sequential image is read once.
void write_fitting_decoded_copy(const VImage& image, const std::string& source, const std::string& target,
                                const LogCallback& log, std::uintmax_t max_bytes) {
    const bool sideways = orientation_of(image) >= 5;
    const int upright_width = sideways ? image.height() : image.width();
    write_decoded_copy(image, target, 1.0);
    const std::uintmax_t full_size = size_of(target);
    std::uintmax_t bytes = full_size;
    double scale = 1.0;
    for (int tries = 0; bytes > max_bytes; ++tries) {
        if (tries == MAX_SCALING_TRIES) {
            throw AppError("The Instagram JPEG copy of " + source + " stays over " + megabytes(max_bytes) +
                               " however small it is made.",
                           FailureKind::RequestRefused);
        }
        scale = next_scale(scale, upright_width, bytes, max_bytes);
        write_decoded_copy(open_image(source), target, scale);
        bytes = size_of(target);
    }
    if (scale < 1.0 && log) {
        const VImage copy = VImage::new_from_file(target.c_str());
        log("  Instagram copy scaled down to " + whole_number(static_cast<std::uint64_t>(copy.width())) + "×" +
            whole_number(static_cast<std::uint64_t>(copy.height())) + " pixels to stay within " + megabytes(max_bytes) +
            "; at full size it was " + megabytes(full_size) + ".");
    }
}
}  // namespace

std::string make_instagram_jpeg(const std::string& source_path, const std::string& output_folder,
                                const LogCallback& log, std::uintmax_t max_bytes) {
    start_image_library();
    const std::filesystem::path source(source_path);
    const std::string target =
        (std::filesystem::path(output_folder) / ("ig_" + source.stem().string() + ".jpg")).string();

    const VImage image = open_image(source_path);
    refuse_implausible_size(source_path, image);
    if (is_jpeg(image) && turn_jpeg_losslessly(source_path, target, orientation_of(image), output_folder) &&
        size_of(target) <= max_bytes) {
        return target;
    }
    try {
        write_fitting_decoded_copy(image, source_path, target, log, max_bytes);
    } catch (const vips::VError& error) {
        throw AppError("Could not make the Instagram JPEG copy of " + source_path + ": " + image_library_detail(error),
                       FailureKind::RequestRefused);
    }
    return target;
}

}  // namespace quintaro

// The module's one entry point (see jpeg_copy.h). Every exception stays inside the module: an
// AppError's message comes back as the error, anything else as a generic one.
extern "C" __attribute__((visibility("default"))) bool quintaro_make_instagram_jpeg(const std::string* source_path,
                                                                                    const std::string* output_folder,
                                                                                    const quintaro::LogCallback* log,
                                                                                    std::uintmax_t max_bytes,
                                                                                    std::string* result) {
    try {
        *result = quintaro::make_instagram_jpeg(*source_path, *output_folder, *log, max_bytes);
        return true;
    } catch (const std::exception& error) {
        *result = error.what();
    } catch (...) {
        *result = "Could not make the Instagram JPEG copy of " + *source_path + ".";
    }
    return false;
}
