#pragma once

class QProgressBar;
class QWidget;

namespace corvanta {

// The page kit's busy line: a 3-pixel bar that runs without an end while something loads.
QProgressBar* newThinProgressBar(QWidget* parent = nullptr);

} // namespace corvanta
