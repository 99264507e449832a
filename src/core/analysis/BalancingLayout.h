#pragma once
// What the balancing display shows, as plain data: which runs and weights of
// a job are drawn, in which colours and with which numbers, the scales of the
// diagrams, the legend and where the blocks of the display go. The painter
// only turns this into pixels; the program shows balancing results and
// computes none of them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/ObjectKey.h"
#include "storage/SchemeRecords.h"

namespace tandrel {

class CTandrelDoc;

// A balancing job as the view keeps it: a copy of the record (a pointer into
// the table would not outlive the next append) and what the heading names.
struct BalancingJob {
    BalanceRecord record{};
    bool freeData = false;    // a job of the free-data holder
    std::string unitName;     // UTF-8, "^" shown as "²"; empty for free data
    uint8_t calibration = 0;  // the database's units calibration of the job's vibration units,
                              // which may differ from the job's own form (BalancingFormText)
};

// The job that key names (level 1 in the balancing table); nullptr when none.
std::shared_ptr<const BalancingJob> LoadBalancingJob(CTandrelDoc& doc, const ObjectKey& key);

// "Balancing: 'NAME' from DATE [Train: 'UNIT']", or "[Free data]" (UTF-8).
std::string BalancingHeading(const BalancingJob& job);

// Runs 0..stage are drawn, never more than the nine a job has.
int BalancingRunsShown(uint8_t stage);
// Correcting-weight rows 0..n-1 drawn at a stage: 1 at stage 0, none while the
// trial and first control runs go on (1..5), stage - 3 at 6 and 7, all six after.
int BalancingWeightsShown(uint8_t stage);

// Settings colour indexes of run r and of correcting-weight row K.
int BalancingRunColour(int run);
int BalancingWeightColour(int row);

// The number written in the dot of trial run r (1..4): where the run's plane
// is in use, its place among the trial runs of planes in use (planes 1 and 3
// in use: runs 1 and 3 are numbered 1 and 2); otherwise the run's own number.
// 0 for runs that are no trial runs.
int TrialRunNumber(const BalanceRecord& job, int run);

// One vector of a diagram: amplitude (already multiplied by the amplitude
// factor for runs; a mass for weights) and phase in degrees.
struct BalancingDot {
    int index = 0;  // run r or weight row K
    float amplitude = 0;
    float phase = 0;
    int colour = 0;  // settings colour index
    int number = 0;  // trial-run number written in the dot; 0 none
};

// One polar diagram: a measuring point k (runs) or a correction plane p (weights).
struct BalancingDiagram {
    int index = 0;
    std::vector<BalancingDot> dots;
};

// Rows of the legend. Left part: the zero run and the trial runs listed; right
// part: the four control runs and the resulting weight.
struct BalancingLegendRow {
    int row = 0;           // 0..4 from the top
    bool right = false;    // the right part
    unsigned text = 0;     // string id
    int number = 0;        // written after the text ("Trial run 2:"); 0 none
    int colour = 0;        // settings colour index of the swatch
    int swatchNumber = 0;  // written in the swatch (trial runs); 0 none
};

struct BalancingPicture {
    float amplitudeFactor = 1;  // of the job's amplitude form
    double runScale = 1;        // value at the outer circle of the run diagrams
    double weightScale = 1;     // mass at the outer circle of the weight diagrams
    std::vector<BalancingLegendRow> legend;
    std::vector<BalancingDiagram> runs;     // measuring points in use, in index order
    std::vector<BalancingDiagram> weights;  // correction planes in use, in index order
};

// The name of the form the run diagrams show the job's amplitudes in: its
// own amplitude byte (102), the one DescribeBalancing scales them by, as
// "RMS", "PEAK" or "PEAK-PEAK"; a byte of no known form leaves them as
// stored, which is PEAK. The database's units calibration has no say: a job
// keeps the form the instrument measured it in.
std::string BalancingFormText(const BalanceRecord& job);

// Everything above for one job. Vectors whose amplitude or phase holds no
// value are left out and do not count towards a scale.
BalancingPicture DescribeBalancing(const BalanceRecord& job);

// The legend row's text, e.g. "Trial run 2:" (UTF-8).
std::string LegendText(const BalancingLegendRow& row);

// A vector's place in a diagram centred at (cx, cy): 0 degrees points up and
// angles grow clockwise; radius is the distance from the centre.
struct BalancingPoint {
    double x = 0;
    double y = 0;
};
BalancingPoint PolarPosition(double cx, double cy, double radius, double degrees);

// Sizes in pixels that place the blocks of the display.
struct BalancingMetrics {
    int left = 0, top = 0, width = 0, height = 0;  // the area below the title block
    int gap = 0;                                   // "Between diagramms"
    int textLine = 0;                              // b: line height of the text font
    int headingLine = 0;                           // S: line height of the heading font
    int numberLine = 0;                            // m: line height of the number font
};

// Where the blocks go. Columns of width `column` are laid out side by side,
// centred as a group; a diagram is `side` pixels square, with a band of the
// number line above (its title) and below (its label), so a cell is
// side + 2 numberLines high.
struct BalancingLayout {
    int column = 0;
    int side = 0;  // D; below kMinBalancingSide the diagrams are not drawn
    int cellHeight = 0;
    int legendTop = 0;      // y0: five legend rows from here
    int runHeadingTop = 0;  // "Run data"
    int runCellsTop = 0;
    int weightHeadingTop = 0;  // "Correcting weights"
    int weightCellsTop = 0;
    int bottom = 0;  // below the last block
};
inline constexpr int kMinBalancingSide = 24;

// `columns` is the number of diagrams in the wider of the two rows.
BalancingLayout LayoutBalancing(const BalancingMetrics& m, int columns);

// Left edge of column i of n, the group centred in the area.
int BalancingColumnLeft(const BalancingMetrics& m, const BalancingLayout& l, int i, int n);

// A byte outside its list of texts: "? (7)".
std::string UnknownValueText(unsigned value);

}  // namespace tandrel
