#pragma once
// Which pictures a page change fetches.
enum TPrefetchLevel : int {
  plPrevious = 1,  // a step back: only the new previous page
  plNeighbours = 2,  // a step forward: the next and the previous page
  plAll = 3,       // a jump: the page itself and both neighbours
};
