// The game boards and their effects. A board replaces all children of the
// game card's body with a fresh drawing of the match; the controller calls it
// once when the card is drawn and again after every change.
//
// Class names that style.css dresses for the card's screens:
//   card (+ appear, leaving)      the popup card; every new child gets phase-in
//   header > title + actions      header row (drag handle); actions hold icon-btn
//                                 buttons (icon-btn back for the "‹" button)
//   body                          the screen's column; body form centres it (search,
//                                 result, confirm); body game-<id> holds a board
//   menu > tile > b + sub         the game menu's two-by-two grid of tiles
//   pill > pill-text + icon(s)    the offer row; pill static for a notice
//   btn, btn primary              buttons; row is a centred, wrapping button row
//   lead, note                    a form's lead line and its dim explanation
//   status, foot                  status line under a title, dim foot line
//   dot, bar > fill               the search card's pulsing dot and progress bar (in a
//                                 body form); fill starts at width 0, and the controller
//                                 sets its transition and width
//   result won|lost|drew          the result word; result bj-result holds dealerLine
//   confetti > confetto           made by confetti()
export { renderTicTacToe } from "./tictactoe";
export { renderRps } from "./rps";
export { blackjackBoard } from "./blackjack";
export { chessBoard, formatClock, type ChessClock } from "./chess";
export { dealerLine } from "./dealer-line";
export { moveTimerBar } from "./timer";
export { confetti } from "./confetti";
