// What the "Make Label" dialog reads and writes. It opens on one read: the product's label
// texts, the vial labels each of its lots has had printed, its lab certificates and the
// choices remembered from the last print or export; the lots on the shelf, a walk of the
// product's ledger, are a read of their own that the dialog makes on a worker. Each print or export then saves
// the product's label texts and the choices, and a successful print adds its log row, in one
// unit. The reads span the stock, the clients (the dose-page link) and the settings, hence
// `app/ops`; the keys it accepts are the label renderer's.
#pragma once

#include "app/core/db.h"
#include "app/stock/coa.h"
#include "app/stock/fifo.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::label_jobs {

inline constexpr const char* VIAL_TARGET = "niimbot";  // vial labels on the Niimbot M2
inline constexpr const char* TAG_TARGET = "d30";       // packet tags on the Phomemo D30
inline constexpr int MAX_COPIES = 100;
inline constexpr const char* DEFAULT_DESCRIPTOR = "Injection, USP";

// The choices the dialog remembers, each one of the keys it offers: a stored key that is not
// offered reads as the first offered, a stored empty text as the default.
struct Choices {
    QString target{};      // VIAL_TARGET or TAG_TARGET
    QString vial_size{};   // a key of labels::SIZES
    QString tag_size{};    // a key of labels::D30_SIZES
    QString style{};       // a key of labels::STYLES
    QString name_font{};   // a key of labels::NAME_FONTS
    int dpi = 300;         // 300 (the M2) or 203
    QString tag_border{};  // a key of labels::TAG_BORDERS
    QString tag_graphic{}; // a key of labels::TAG_GRAPHICS
    QString tag_align{};   // 'center' or 'left'
    QString brand{};       // label_brand, else the business name, else empty
    QString purity{};
    QString disc1{};
    QString disc2{};
};

// The label texts a product carries, as stored (a missing one as empty text).
struct ProductLabel {
    QString code{};
    QString name{};
    QString strength{};    // strength_mg in its shortest form and " MG"; empty for none or 0
    QString descriptor{};  // DEFAULT_DESCRIPTOR when the product has none
    QString formula{};
    QString mw{};
    QString qr{};
    QString volume{};
    QString storage{};
};

struct LabelForm {
    std::optional<std::int64_t> product_id{};  // none without a product, or when it is gone
    ProductLabel product{};
    // The product's stored link, else (with a product, outside dose-free mode) its dose-page
    // link with the client's scan code, else empty.
    QString default_qr{};
    std::map<std::int64_t, double> printed{};      // lot event id -> vial labels printed
    std::vector<coa::CoaListing> coas{};           // active, newest test first
    Choices choices{};
    QString niimbot_address{};  // the remembered printers; empty for none
    QString d30_address{};
    int niimbot_density = 3;    // niimbot_density's whole part; missing, unreadable or 0 gives 3
};

// Everything the dialog opens with. For a client without a scan code whose dose-page link is
// the default, the code is minted and committed here, whether or not anything is printed.
LabelForm read_label_form(db::Connection& conn, std::optional<std::int64_t> product_id,
                          std::optional<std::int64_t> person_id = std::nullopt);

// The product's lots on the shelf, oldest first (fifo::on_hand_source_lots); none for a
// product that is gone.
std::vector<fifo::SourceLot> read_label_lots(db::Connection& conn, std::int64_t product_id);

// What a print or an export saves: the product's label texts as typed and the form's choices.
// Only the chosen target's size and its own choices are remembered (the vial target's size,
// style and dpi, or the tag target's size, border, align and graphic); the name font, brand,
// purity and disclaimers always.
struct LabelSave {
    std::optional<std::int64_t> product_id{};  // none: only the choices are saved
    QString descriptor{};
    QString formula{};
    QString mw{};
    QString qr{};  // a link beginning with the dose-page address is saved as empty text
    QString volume{};
    QString storage{};
    Choices choices{};  // choices.target names the target; the other target's keys are ignored
};

// One print run that went through.
struct PrintRun {
    std::optional<std::int64_t> lot_event_id{};  // none without a lot
    QString batch{};                             // the "Lot / Batch" text
    int copies = 1;                              // 1 to MAX_COPIES
};

// Saves the texts and choices and, given a run and a product, logs it with the save's target,
// in one unit that joins a caller's. Refuses, with a sentence and before any write, a target,
// key or dpi the dialog does not offer and copies outside 1 to MAX_COPIES. Returns the
// product's vial-label counts per lot as they stand afterwards (empty without a product).
std::map<std::int64_t, double> save_label_job(db::Connection& conn, const LabelSave& save,
                                              const std::optional<PrintRun>& run = std::nullopt);

// Remembers the target's printer (niimbot_address or d30_address); empty text forgets it.
void set_printer_address(db::Connection& conn, const QString& target, const QString& address);

}  // namespace cw::label_jobs
