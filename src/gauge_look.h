// gauge_look: gives a gauge the look of one. The desktop's GTK themes draw
// a progress bar as a thin line, whatever the height of its window; a gauge
// made 30 pixels high should fill them, in the house accent colour.
//
// Threading: GUI thread only. Ownership: changes the gauge's own style
// (the style goes with the gauge).
#pragma once

class wxGauge;

// Fills the gauge's height with its trough and bar; call once the gauge has
// its size. Elsewhere than on GTK it does nothing.
void give_gauge_full_height(wxGauge* gauge);
