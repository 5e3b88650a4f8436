// SubbasinRunoff: the runoff every subbasin hands to the channels in a step,
// the one place through which it passes between the sub-models.
//
// Per tracer t = 0..T (0 water in mm per step over the subbasin, 1..T the
// tracer's concentration in that water) and subbasin rank s = 1..S of the
// soil model's zone ranking (entry 0 unused) it holds five fields. Each
// field has exactly one writer in a program and configuration, chosen at
// the start-up: the writer claims it when it is handed the record; a second
// claim stops the start-up (57).
//
//   field    orvanvzo64 writer                       orvanvzo64 readers          orvanvco64 writer / readers
//   QD       soil-water model (direct runoff         none (the statistics        TOPMODEL soil model / none
//            leaving its storage); surface routing   carry it)
//            instead when it runs
//   QI       as QD, for interflow                    none                        TOPMODEL soil model / none
//   QB       soil-water model (base flow)            surface routing             TOPMODEL soil model / none
//   glacier  snow model (glacier subbasins, water)   soil-water model,           snow model / TOPMODEL soil
//                                                    surface routing             model
//   total    soil-water model: glacier + (QD + QI    routing                     TOPMODEL soil model (an ice
//            + QB); surface routing instead when                                 subbasin: the glacier field
//            it runs: QD + QI + QB + glacier;                                    alone) / routing
//            routing in routing-only mode: the
//            runoff file of a former run
//
// Within a step the writers run before their readers: the snow model's end
// of step before the soil model's, the soil model's before surface
// routing's, both before the routing. The tracer rows of total are the
// writer's own flow-weighted mean (surface routing weighs base flow,
// interflow and direct runoff only). The record is no state: it is filled
// again by every step, and at the hand-over with what the writer holds.
//
// Each driver creates the record once, after the soil model's zone ranking
// exists, owns it and hands it by reference; the rows never move.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

class SubbasinRunoff {
public:
    enum Field : int { kQD = 0, kQI, kQB, kGlacier, kTotal };
    static constexpr int kFieldCount = 5;

    static const char* FieldName(Field field)
    {
        static constexpr const char* kNames[kFieldCount] = {"QD", "QI", "QB", "glacier", "total"};
        return kNames[field];
    }

    // Every field zeroed for tracers 0..`tracers` and subbasins 0..`subbasins`.
    SubbasinRunoff(int tracers, int subbasins)
        : tracers_(tracers < 0 ? 0 : tracers), subbasins_(subbasins < 0 ? 0 : subbasins)
    {
        const std::size_t rows = static_cast<std::size_t>(tracers_) + 1;
        const std::size_t columns = static_cast<std::size_t>(subbasins_) + 1;
        for (int f = 0; f < kFieldCount; ++f) {
            values_[f].assign(rows * columns, 0.0);
            rows_[f].resize(rows);
            for (std::size_t t = 0; t < rows; ++t) rows_[f][t] = values_[f].data() + t * columns;
        }
    }
    SubbasinRunoff(const SubbasinRunoff&) = delete;
    SubbasinRunoff& operator=(const SubbasinRunoff&) = delete;

    int Tracers() const { return tracers_; }
    int Subbasins() const { return subbasins_; }

    // The field's rows [tracer][subbasin].
    double** Rows(Field field) { return rows_[field].data(); }
    const double* const* Rows(Field field) const { return rows_[field].data(); }

    // The writer takes the field; the name of the module is kept for the
    // messages and the hand-over checks. Another writer holding it is a
    // wiring fault.
    void Claim(Field field, const std::string& writer, DiagStream* log)
    {
        std::string& holder = writers_[field];
        if (!holder.empty() && holder != writer) {
            fatal(log, err::kRunoffArrayMissing, "the runoff field ", FieldName(field), " has two writers, ", holder,
                  " and ", writer, " (programmers error!)");
        }
        holder = writer;
    }
    // The module that writes the field; empty when none does.
    const std::string& WriterOf(Field field) const { return writers_[field]; }
    bool HasWriter(Field field) const { return !writers_[field].empty(); }

    // Copies tracers 0..min(T, rows - 1) of subbasins 1..S from `from`
    // (rows indexed like the record's) into the field.
    void Fill(Field field, const double* const* from, int rows)
    {
        if (from == nullptr) return;
        const int last = rows - 1 < tracers_ ? rows - 1 : tracers_;
        for (int t = 0; t <= last; ++t) {
            if (from[t] == nullptr) continue;
            double* to = rows_[field][static_cast<std::size_t>(t)];
            for (int s = 1; s <= subbasins_; ++s) to[s] = from[t][s];
        }
    }

    // The same from rows held as vectors (each at least S + 1 long).
    void Fill(Field field, const std::vector<std::vector<double>>& from)
    {
        const int last = static_cast<int>(from.size()) - 1 < tracers_ ? static_cast<int>(from.size()) - 1 : tracers_;
        for (int t = 0; t <= last; ++t) {
            const std::vector<double>& row = from[static_cast<std::size_t>(t)];
            double* to = rows_[field][static_cast<std::size_t>(t)];
            for (int s = 1; s <= subbasins_ && static_cast<std::size_t>(s) < row.size(); ++s) to[s] = row[s];
        }
    }

private:
    int tracers_;
    int subbasins_;
    std::array<std::vector<double>, kFieldCount> values_;
    std::array<std::vector<double*>, kFieldCount> rows_;
    std::array<std::string, kFieldCount> writers_;
};
