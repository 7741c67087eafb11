/*
 * Holds the price tables as constants and answers one question from them: what a kit costs on a
 * channel at a given order size. A lookup narrows step by step, from channel label to catalogue
 * key, from product code (directly or through an alias) to its entry, from the entry to that
 * channel's three prices, and from the number of kits to one of the three. A step that finds
 * nothing ends the lookup with no price instead of an error. The maps are built before main runs
 * and are not changed afterwards, so lookups share no mutable state.
 */
#include "app/stock/catalog.h"

namespace cw::catalog {

namespace {

// These two keys are used both as the values of CHANNEL_MAP and as the channel keys inside
// CATALOG, so the spellings on the two sides cannot drift apart. Objects in one source file are
// initialised from top to bottom, so the keys have to stay above the maps that copy them.
const QString CHINA = QStringLiteral("China");
// A product need not have both keys: "2S50" has prices under US alone and "KP5" under CHINA alone.
// An absent key means there is no price on that channel at any size, whereas a blank price inside
// a triple can still fall back to another size.
const QString US = QStringLiteral("US");

}  // namespace

// The label has to match exactly. The short key "China" is not itself a label, so passing it to
// kit_price finds nothing. A new channel needs a row here as well as its key in the catalogue
// entries. In the maps below, a code may appear only once: of two rows with the same key std::map
// keeps a single one and reports nothing. Initialisation order between source files is not fixed,
// so static initialisers elsewhere must not read these maps.
const std::map<QString, QString> CHANNEL_MAP{
    {QStringLiteral("China Warehouse"), CHINA},
    {QStringLiteral("US Warehouse"), US},
};

// The application's own code for bacteriostatic water is the catalogue's.
const std::map<QString, QString> ALIASES{
    {QStringLiteral("BACW"), QStringLiteral("BA10")},
};

// Prices are whole dollars per kit for 1+ / 20+ / 50+ kits; {} is a blank price.
const std::map<QString, Entry> CATALOG{
    {"2AD", {"AOD 9604", "2mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"2S10", {"SS-31", "10mg", {{CHINA, {150, 144, 138}}, {US, {210, 202, 193}}}}},
    {"2S50", {"SS-31", "50mg", {{US, {784, 774, 764}}}}},
    {"375", {"LL37", "5mg", {{CHINA, {95, 91, 87}}, {US, {133, 128, 122}}}}},
    {"5AD", {"AOD 9604", "5mg", {{CHINA, {115, 110, 106}}, {US, {161, 155, 148}}}}},
    {"5AM", {"5-amino-1MQ", "5mg", {{CHINA, {70, 67, 64}}, {US, {98, 94, 90}}}}},
    {"AA10", {"Acetic Acid 0.6%", "10ml", {{CHINA, {18, 17, 17}}, {US, {25, 24, 23}}}}},
    {"AA3", {"Acetic Acid 0.6%", "3ml", {{CHINA, {14, 11, 11}}, {US, {20, 16, 16}}}}},
    {"AM50", {"5-amino-1MQ", "50mg", {{CHINA, {160, 154, 147}}, {US, {224, 215, 206}}}}},
    {"AP5", {"Adipotide", "5mg", {{CHINA, {180, 173, 166}}, {US, {252, 242, 232}}}}},
    {"AR50", {"AICAR", "50mg", {{CHINA, {85, 82, 78}}, {US, {119, 114, 109}}}}},
    {"AU100", {"AHK-CU", "100mg", {{CHINA, {85, 82, 78}}}}},
    {"AU50", {"AHK-CU", "50mg", {{CHINA, {55, 53, 51}}}}},
    {"BA10", {"Bacteriostatic water (Benzyl alcohol 0.9%)", "10ml", {{CHINA, {15, {}, {}}}, {US, {22, 20, 20}}}}},
    {"BA3", {"Bacteriostatic water (Benzyl alcohol 0.9%)", "3ml", {{US, {18, 17, 17}}}}},
    {"BB10", {"BPC 5mg + TB 5mg", "10mg", {{CHINA, {115, 110, 106}}, {US, {161, 155, 148}}}}},
    {"BB20", {"BPC 10mg + TB 10mg", "20mg", {{CHINA, {210, 202, 193}}, {US, {294, 282, 270}}}}},
    {"BBG70", {"Glow (TB10+BPC157 10+GHK50)", "70mg", {{CHINA, {240, 230, 221}}, {US, {336, 323, 309}}}}},
    {"BC10", {"BPC 157", "10mg", {{CHINA, {80, 77, 74}}, {US, {112, 108, 103}}}}},
    {"BC5", {"BPC 157", "5mg", {{CHINA, {50, 48, 46}}, {US, {70, 67, 64}}}}},
    {"BI210", {"B12", "10ml", {{US, {55, 53, 51}}}}},
    {"BT10", {"TB500", "10mg", {{CHINA, {170, 163, 156}}, {US, {238, 228, 219}}}}},
    {"BT2", {"TB500", "2mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
    {"BT5", {"TB500", "5mg", {{CHINA, {95, 91, 87}}, {US, {133, 128, 122}}}}},
    {"CD2", {"CJC-1295 with DAC", "2mg", {{CHINA, {95, 91, 87}}, {US, {133, 128, 122}}}}},
    {"CD5", {"CJC-1295 with DAC", "5mg", {{CHINA, {190, 182, 175}}, {US, {266, 255, 245}}}}},
    {"CGL10", {"Cagrilintide", "10mg", {{CHINA, {260, 250, 239}}, {US, {364, 349, 335}}}}},
    {"CGL5", {"Cagrilintide", "5mg", {{CHINA, {150, 144, 138}}, {US, {210, 202, 193}}}}},
    {"CND10", {"CJC-1295 without DAC", "10mg", {{CHINA, {165, 158, 152}}, {US, {231, 222, 213}}}}},
    {"CND2", {"CJC-1295 without DAC", "2mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
    {"CND5", {"CJC-1295 without DAC", "5mg", {{CHINA, {90, 86, 83}}, {US, {126, 121, 116}}}}},
    {"CP10", {"CJC-1295 no DAC 5mg + IPA", "10mg", {{CHINA, {105, 101, 97}}, {US, {147, 141, 135}}}}},
    {"CS10", {"Cagrilintide 5mg + Semaglutide 5mg", "10mg", {{CHINA, {190, 182, 175}}, {US, {266, 255, 245}}}}},
    {"CU100", {"GHK-CU", "100mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"CU50", {"GHK-CU", "50mg", {{CHINA, {40, 38, 37}}, {US, {56, 54, 52}}}}},
    {"DR5", {"Dermorphin", "5mg", {{US, {95, 91, 87}}}}},
    {"DS10", {"DSIP", "10mg", {{CHINA, {110, 106, 101}}, {US, {154, 148, 142}}}}},
    {"DS15", {"DSIP", "15mg", {{CHINA, {160, 160, 160}}, {US, {223, 216, 206}}}}},
    {"DS5", {"DSIP", "5mg", {{CHINA, {65, 62, 60}}, {US, {91, 87, 84}}}}},
    {"ET10", {"Epitalon", "10mg", {{CHINA, {55, 53, 51}}, {US, {77, 74, 71}}}}},
    {"ET50", {"Epitalon", "50mg", {{CHINA, {195, 187, 179}}, {US, {273, 262, 251}}}}},
    {"F410", {"FOXO4", "10mg", {{CHINA, {380, 365, 350}}, {US, {532, 511, 489}}}}},
    {"FM2", {"MGF", "2mg", {{CHINA, {65, 62, 60}}, {US, {91, 87, 84}}}}},
    {"FMP2", {"PEG MGF", "2mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"G10K", {"hCG", "10000iu", {{US, {230, 221, 212}}}}},
    {"G210", {"GHRP-2 Acetate", "10mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"G25", {"GHRP-2 Acetate", "5mg", {{CHINA, {40, 38, 37}}, {US, {56, 54, 52}}}}},
    {"G5K", {"HCG", "5000iu", {{CHINA, {120, 115, 110}}, {US, {168, 161, 155}}}}},
    {"G610", {"GHRP-6 Acetate", "10mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"G65", {"GHRP-6 Acetate", "5mg", {{CHINA, {40, 38, 37}}, {US, {56, 54, 52}}}}},
    {"G75", {"HMG", "75iu", {{CHINA, {85, 82, 78}}, {US, {119, 114, 109}}}}},
    {"GND2", {"Gonadorelin", "2mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
    {"GND2b", {"Gonadorelin Acetate", "2mg", {{CHINA, {48, 46, 44}}, {US, {67, 64, 62}}}}},
    {"GTT", {"Glutathione", "1500mg", {{CHINA, {95, 91, 87}}, {US, {133, 128, 122}}}}},
    {"GTT600", {"Glutathione", "600mg", {{CHINA, {55, 53, 51}}, {US, {77, 74, 71}}}}},
    {"HX5", {"Hexarelin Acetate", "5mg", {{CHINA, {70, 67, 64}}, {US, {98, 94, 90}}}}},
    {"IG01", {"IGF-1 LR3", "0.1mg", {{CHINA, {45, 43, 41}}}}},
    {"IG1", {"IGF-1 LR3", "1mg", {{CHINA, {210, 202, 193}}, {US, {294, 282, 270}}}}},
    {"IGC", {"IGF-1 LR3", "0.43mg", {{US, {120, 115, 110}}}}},
    {"IGD", {"IGF-DES", "2mg", {{US, {170, 163, 156}}}}},
    {"IP10", {"Ipamorelin", "10mg", {{CHINA, {85, 82, 78}}, {US, {119, 114, 109}}}}},
    {"IP5", {"Ipamorelin", "5mg", {{CHINA, {50, 48, 46}}, {US, {70, 67, 64}}}}},
    {"KP10", {"KPV", "10mg", {{CHINA, {80, 77, 74}}, {US, {112, 108, 103}}}}},
    {"KP5", {"KPV", "5mg", {{CHINA, {50, 48, 46}}}}},
    {"KS10", {"Kisspeptin-10", "10mg", {{CHINA, {130, 125, 120}}, {US, {182, 175, 167}}}}},
    {"KS5", {"Kisspeptin-10", "5mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"Klow80", {"TB10+BPC157 10+GHK50+kpv10", "80mg", {{CHINA, {270, 259, 248}}, {US, {378, 363, 348}}}}},
    {"LB", {"Lemon Bottle", "10ml", {{US, {85, 82, 78}}}}},
    {"LC216", {"Lipo-c", "10ml", {{US, {75, 72, 69}}}}},
    {"LC526", {"Super Shred", "10ml", {{US, {90, 86, 83}}}}},
    {"LC600", {"L-carnitine 600mg", "10ml", {{CHINA, {70, 67, 64}}, {US, {98, 94, 90}}}}},
    {"M10", {"HGH 191AA (Somatropin)", "10iu", {{US, {120, 115, 110}}}}},
    {"M12", {"HGH 191AA (Somatropin)", "12iu", {{US, {140, 134, 129}}}}},
    {"M15", {"HGH 191AA (Somatropin)", "15iu", {{US, {170, 163, 156}}}}},
    {"M24", {"HGH 191AA (Somatropin)", "24iu", {{US, {260, 250, 239}}}}},
    {"M36", {"HGH 191AA (Somatropin)", "36iu", {{US, {370, 355, 340}}}}},
    {"ML10", {"MT-2 (Melanotan 2 Acetate)", "10mg", {{CHINA, {55, 53, 51}}, {US, {77, 74, 71}}}}},
    {"MS10", {"MOTS-C", "10mg", {{CHINA, {85, 82, 78}}}}},
    {"MS20", {"MOTS-C", "20mg", {{CHINA, {150, 144, 138}}, {US, {210, 202, 193}}}}},
    {"MS40", {"MOTS-C", "40mg", {{CHINA, {280, 269, 258}}, {US, {392, 376, 361}}}}},
    {"MT1", {"Melanotan 1", "10mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"MT10", {"Melatonin", "10mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
    {"NJ1000", {"NAD+", "1000mg", {{CHINA, {120, 115, 110}}, {US, {168, 161, 155}}}}},
    {"NJ3100", {"NAD+", "100mg", {{CHINA, {35, 34, 32}}, {US, {49, 47, 45}}}}},
    {"NJ500", {"NAD+", "500mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"NP810", {"Snap-8", "10mg", {{CHINA, {55, 53, 51}}, {US, {77, 74, 71}}}}},
    {"NS10", {"NS10", "10mg", {{US, {150, 144, 138}}}}},
    {"OT2", {"Oxytocin Acetate", "2mg", {{CHINA, {40, 38, 37}}, {US, {56, 54, 52}}}}},
    {"OT5", {"Oxytocin Acetate", "5mg", {{CHINA, {65, 62, 60}}, {US, {91, 87, 84}}}}},
    {"P10", {"Pinealon", "10mg", {{CHINA, {91, {}, {}}}, {US, {127, 122, 118}}}}},
    {"P41", {"PT 141", "10mg", {{CHINA, {60, 58, 55}}, {US, {84, 81, 77}}}}},
    {"RA10", {"ARA-290 (Gibinetide)", "10mg", {{CHINA, {90, 86, 83}}}}},
    {"RT10", {"Retatrutide", "10mg", {{CHINA, {145, 139, 133}}, {US, {203, 195, 187}}}}},
    {"RT15", {"Retatrutide", "15mg", {{CHINA, {195, 187, 179}}, {US, {273, 262, 251}}}}},
    {"RT20", {"Retatrutide", "20mg", {{CHINA, {245, 235, 225}}, {US, {343, 329, 316}}}}},
    {"RT30", {"Retatrutide", "30mg", {{CHINA, {330, 317, 304}}, {US, {462, 444, 425}}}}},
    {"RT40", {"Retatrutide", "40mg", {{CHINA, {420, 403, 386}}, {US, {588, 564, 541}}}}},
    {"RT5", {"Retatrutide", "5mg", {{CHINA, {90, 86, 83}}, {US, {126, 121, 116}}}}},
    {"RT50", {"Retatrutide", "50mg", {{CHINA, {505, 485, 465}}, {US, {707, 679, 650}}}}},
    {"RT60", {"Retatrutide", "60mg", {{CHINA, {540, 518, 497}}, {US, {756, 726, 696}}}}},
    {"SHB", {"Super Human Blend", "10ml", {{CHINA, {119, {}, {}}}, {US, {167, 161, 157}}}}},
    {"SK10", {"Selank", "10mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"SK5", {"Selank", "5mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
    {"SLU5", {"SLU PP-332", "5mg", {{US, {160, 154, 147}}}}},
    {"SM10", {"Semaglutide", "10mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"SM15", {"Semaglutide", "15mg", {{CHINA, {95, 91, 87}}, {US, {133, 128, 122}}}}},
    {"SM20", {"Semaglutide", "20mg", {{CHINA, {115, 110, 106}}, {US, {161, 155, 148}}}}},
    {"SM30", {"Semaglutide", "30mg", {{CHINA, {150, 144, 138}}, {US, {210, 202, 193}}}}},
    {"SM5", {"Semaglutide", "5mg", {{CHINA, {50, 48, 46}}, {US, {70, 67, 64}}}}},
    {"SMO10", {"Sermorelin", "10mg", {{CHINA, {125, 120, 115}}, {US, {175, 168, 161}}}}},
    {"SMO5", {"Sermorelin", "5mg", {{CHINA, {70, 67, 64}}, {US, {98, 94, 90}}}}},
    {"TA10", {"Thymosin alpha-1", "10mg", {{CHINA, {160, 154, 147}}}}},
    {"TA5", {"Thymosin alpha-1", "5mg", {{CHINA, {90, 86, 83}}}}},
    {"TR10", {"Tirzepatide", "10mg", {{CHINA, {85, 82, 78}}, {US, {119, 114, 109}}}}},
    {"TR100", {"Tirzepatide", "100mg", {{CHINA, {395, 379, 363}}, {US, {553, 531, 509}}}}},
    {"TR120", {"Tirzepatide", "120mg", {{CHINA, {460, 442, 423}}, {US, {644, 618, 592}}}}},
    {"TR15", {"Tirzepatide", "15mg", {{CHINA, {110, 106, 101}}, {US, {154, 148, 142}}}}},
    {"TR20", {"Tirzepatide", "20mg", {{CHINA, {130, 125, 120}}, {US, {182, 175, 167}}}}},
    {"TR30", {"Tirzepatide", "30mg", {{CHINA, {165, 158, 152}}, {US, {231, 222, 213}}}}},
    {"TR40", {"Tirzepatide", "40mg", {{CHINA, {195, 187, 179}}, {US, {273, 262, 251}}}}},
    {"TR5", {"Tirzepatide", "5mg", {{CHINA, {55, 53, 51}}, {US, {77, 74, 71}}}}},
    {"TR50", {"Tirzepatide", "50mg", {{CHINA, {225, 216, 207}}, {US, {315, 302, 290}}}}},
    {"TR60", {"Tirzepatide", "60mg", {{CHINA, {255, 245, 234}}, {US, {357, 343, 327}}}}},
    {"TR70", {"Tirzepatide", "70mg", {{CHINA, {285, 274, 262}}, {US, {399, 383, 367}}}}},
    {"TR80", {"Tirzepatide", "80mg", {{CHINA, {315, 302, 290}}, {US, {441, 423, 406}}}}},
    {"TR90", {"Tirzepatide", "90mg", {{CHINA, {355, 341, 327}}, {US, {497, 477, 457}}}}},
    {"TSM10", {"Tesamorelin", "10mg", {{CHINA, {245, 235, 225}}, {US, {343, 329, 316}}}}},
    {"TSM2", {"Tesamorelin", "2mg", {{CHINA, {65, 62, 60}}, {US, {91, 87, 84}}}}},
    {"TSM20", {"Tesamorelin", "20mg", {{CHINA, {532, 525, 518}}}}},
    {"TSM5", {"Tesamorelin", "5mg", {{CHINA, {130, 125, 120}}, {US, {182, 175, 167}}}}},
    {"TY10", {"Thymalin", "10mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"VP10", {"VIP", "10mg", {{CHINA, {170, 163, 156}}, {US, {238, 228, 219}}}}},
    {"WA10", {"Sterile water", "10ml", {{CHINA, {14, 13, 13}}, {US, {20, 19, 18}}}}},
    {"WA3", {"Sterile water", "3ml", {{CHINA, {13, 12, 12}}, {US, {18, 17, 17}}}}},
    {"XA10", {"Semax", "10mg", {{CHINA, {75, 72, 69}}, {US, {105, 101, 97}}}}},
    {"XA5", {"Semax", "5mg", {{CHINA, {45, 43, 41}}, {US, {63, 60, 58}}}}},
};

// Returns the price of a single kit, not the total for the order. For "US Warehouse", "TR10" and
// 25 kits, the label leads to the key "US", the entry's US prices are 119, 114 and 109, 25 kits
// select the middle one, and the result is 114; the whole order would come to 25 times that, 2850.
std::optional<double> kit_price(const QString& channel, const QString& code, double kits) {
    const auto key = CHANNEL_MAP.find(channel);
    // An unknown label ends the lookup before the code is looked at. The check must also come
    // before key is dereferenced further down, because the end iterator points at no element.
    if (key == CHANNEL_MAP.end()) return std::nullopt;
    // The code as given is tried first, so a catalogue entry would win over an alias of the same
    // code. Not const, because the alias branch replaces it.
    auto entry = CATALOG.find(code);
    if (entry == CATALOG.end()) {
        // For "BACW" the alias gives "BA10", and the order is priced from that entry. An alias is
        // followed once: its target has to be a catalogue code, not another alias. Case matters
        // here too, so "bc5" is neither a catalogue code nor an alias and gets no price.
        const auto alias = ALIASES.find(code);
        if (alias == ALIASES.end()) return std::nullopt;
        entry = CATALOG.find(alias->second);
        // Covers an alias whose target has no row in the catalogue. Without this check, the lookup
        // of the channel below would dereference the end iterator. From here on, entry refers to a
        // real row whichever way it was found.
        if (entry == CATALOG.end()) return std::nullopt;
    }
    // Searches by the catalogue key, not by the caller's label; the entries know nothing of "China
    // Warehouse" or "US Warehouse".
    const auto triple = entry->second.channels.find(key->second);
    // No price is borrowed from the other channel: "2S50" on "China Warehouse" ends here even
    // though the US price for one kit is 784.
    if (triple == entry->second.channels.end()) return std::nullopt;
    const Triple& prices = triple->second;
    // The larger bound is tested first, since 50 kits also satisfy the test for 20. Both bounds
    // are inclusive and fractions are not rounded: 19.5 kits give index 0, 20 and 49.5 give 1, and
    // 50 gives 2. Sizes below 1, zero and negative ones included, are not rejected and get index
    // 0.
    const std::size_t tier = kits >= 50 ? 2 : kits >= 20 ? 1 : 0;
    // Tries the chosen price first, then the 20+ price, then the 1+ price. "P10" on "China
    // Warehouse" has only its first price, 91, so at 60 kits indexes 2 and 1 are blank and the
    // answer is 91. For the smaller sizes the list repeats an index (0, 1, 0 or 1, 1, 0), which
    // changes nothing, because an index tried again was blank the first time. The test asks
    // whether a price is present, not whether it is above zero, so a price of 0 would be returned
    // as a price.
    for (const std::size_t i : {tier, std::size_t{1}, std::size_t{0}})
        if (prices[i]) return prices[i];
    // Reached when every price tried was blank. Below 50 kits the 50+ price is not among those
    // tried, so a triple holding only that one also ends here.
    return std::nullopt;
}

}  // namespace cw::catalog
