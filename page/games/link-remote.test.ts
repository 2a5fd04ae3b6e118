import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { linkPair, type MemoryLink } from "../net/testing/memory-network";
import { recordLink } from "../net/testing/record-link";
import type { Message } from "../net/types";
import { ChessGame } from "./chess";
import { commitment } from "./commitment";
import { LinkRemote } from "./link-remote";
import { Match } from "./match";
import { RematchChannel } from "./rematch-channel";
import { RpsGame, THROWS, type RpsState, type Throw } from "./rps";
import { TicTacToeGame } from "./tictactoe";
import type { Game, Seat } from "./types";

const WAIT = { timeout: 2000, interval: 5 };
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** The user's match against a peer whose end of the link the test plays. */
function againstPeer<S, M>(game: Game<S, M>, mySeat: Seat = 0) {
  const [mine, theirs] = linkPair();
  const remote = new LinkRemote<S, M>(mine, game.simultaneous === true);
  const match = new Match(game, remote, () => {}, { mySeat, seed: 5 });
  match.resume();
  return { match, remote, link: mine, peer: theirs, seen: recordLink(theirs) };
}

/** Two users' matches over one link, A in seat 0. */
function twoPeople<S, M>(game: Game<S, M>) {
  const [a, b] = linkPair();
  const side = (link: MemoryLink, mySeat: Seat) =>
    new Match(game, new LinkRemote<S, M>(link, game.simultaneous === true), () => {}, { mySeat, seed: 9 });
  const ann = side(a, 0);
  const ben = side(b, 1);
  ann.resume();
  ben.resume();
  return { ann, ben, a, b };
}

/** Sends what an honest peer commits for `move`, and returns the reveal that goes with it. */
async function commitAs(peer: MemoryLink, move: unknown, nonce = crypto.randomUUID()): Promise<Message> {
  peer.send({ t: "commit", h: await commitment(move, nonce) });
  return { t: "reveal", move, nonce };
}

describe("LinkRemote in rock-paper-scissors", () => {
  it("commits to a throw by the SHA-256 of its JSON text, a bar and a fresh v4 nonce, and reveals it once both commitments are in", async () => {
    const { match, link, peer, seen } = againstPeer(RpsGame, 0);
    match.play("paper");
    await vi.waitFor(() => expect(seen.messages).toHaveLength(1), WAIT);
    expect(seen.messages[0]).toMatchObject({ t: "commit" });
    // Nothing is revealed before the person has committed.
    await new Promise((r) => setTimeout(r, 20));
    expect(seen.messages).toHaveLength(1);

    const theirReveal = await commitAs(peer, "rock");
    await vi.waitFor(() => expect(seen.messages).toHaveLength(2), WAIT);
    const reveal = seen.messages[1];
    expect(reveal).toMatchObject({ t: "reveal", move: "paper" });
    expect(reveal.nonce).toMatch(UUID_V4);
    const expected = createHash("sha256").update(`"paper"|${reveal.nonce}`, "utf8").digest("hex");
    expect(seen.messages[0].h).toBe(expected);

    peer.send(theirReveal);
    await vi.waitFor(() => expect(match.state.round).toBe(2), WAIT);
    expect(match.state.wins).toEqual([1, 0]);
    expect(link.sent.map((m) => m.t)).toEqual(["commit", "reveal"]);
  });

  it("never reveals before its own commitment is out, even when the person's commitment comes first", async () => {
    const { match, link } = againstPeer<RpsState, Throw>(RpsGame, 1);
    const h = await commitment("rock", crypto.randomUUID());
    match.play("paper");
    // Delivered before the digest of our throw can be ready.
    link.inject({ t: "commit", h });
    await vi.waitFor(() => expect(link.sent).toHaveLength(2), WAIT);
    expect(link.sent.map((m) => m.t)).toEqual(["commit", "reveal"]);
  });

  it("plays whole matches to the same states on both sides, whoever throws first", async () => {
    for (const firstToThrow of [0, 1] as const) {
      const { ann, ben } = twoPeople(RpsGame);
      const sides = [ann, ben];
      while (!ann.outcome) {
        const round = ann.state.round;
        const order = firstToThrow === 0 ? sides : [...sides].reverse();
        for (const side of order) side.play(THROWS[Math.floor(Math.random() * 3)]);
        await vi.waitFor(() => {
          expect(ann.state.round).toBe(round + 1);
          expect(ben.state.round).toBe(round + 1);
        }, WAIT);
        expect(ben.state).toEqual(ann.state);
      }
      expect(ben.outcome).toEqual(ann.outcome);
    }
  });

  it.each<[string, (peer: MemoryLink) => Promise<Message>, boolean]>([
    ["a truthful reveal", (peer) => commitAs(peer, "rock"), false],
    ["a throw changed after committing", async (peer) => ({ ...(await commitAs(peer, "rock")), move: "paper" }), true],
    ["another nonce", async (peer) => ({ ...(await commitAs(peer, "rock")), nonce: crypto.randomUUID() }), true],
    ["no nonce", async (peer) => ({ t: "reveal", move: (await commitAs(peer, "rock")).move }), true],
  ])("%s: the person forfeits as gone only when the reveal does not match", async (_, commitThenReveal, cheats) => {
    const { match, peer } = againstPeer<RpsState, Throw>(RpsGame, 1);
    match.play("scissors");
    peer.send(await commitThenReveal(peer));
    await vi.waitFor(() => expect(match.outcome !== null || match.state.round === 2).toBe(true), WAIT);
    if (cheats) {
      expect(match.opponentLeft).toBe(true);
      expect(match.personal).toBe("won");
      expect(match.state.round).toBe(1);
    } else {
      expect(match.outcome).toBeNull();
      expect(match.state.wins).toEqual([1, 0]);
    }
  });

  it("holds a reveal that comes before its commitment and accepts it when the commitment arrives", async () => {
    const { match, peer, seen } = againstPeer<RpsState, Throw>(RpsGame, 0);
    const nonce = crypto.randomUUID();
    peer.send({ t: "reveal", move: "scissors", nonce });
    match.play("rock");
    await vi.waitFor(() => expect(seen.messages).toHaveLength(1), WAIT);
    await commitAs(peer, "scissors", nonce);
    await vi.waitFor(() => expect(match.state.round).toBe(2), WAIT);
    expect(match.state.wins).toEqual([1, 0]);
    expect(match.outcome).toBeNull();
  });

  it("ignores a second commitment, one that is not a text, and a move message", async () => {
    const { match, peer } = againstPeer<RpsState, Throw>(RpsGame, 0);
    match.play("rock");
    peer.send({ t: "commit", h: 12 });
    peer.send({ t: "move", move: "paper" });
    const reveal = await commitAs(peer, "scissors");
    await commitAs(peer, "paper");
    peer.send(reveal);
    await vi.waitFor(() => expect(match.state.round).toBe(2), WAIT);
    expect(match.state.wins).toEqual([1, 0]);
    expect(match.outcome).toBeNull();
  });

  it("takes the next round's commitment that comes while this round's reveal is still being checked", async () => {
    const { match, peer, seen } = againstPeer<RpsState, Throw>(RpsGame, 0);
    match.play("rock");
    const first = await commitAs(peer, "scissors");
    await vi.waitFor(() => expect(seen.messages).toHaveLength(2), WAIT);
    const nonce = crypto.randomUUID();
    const h = await commitment("paper", nonce);
    peer.send(first);
    peer.send({ t: "commit", h });
    await vi.waitFor(() => expect(match.state.round).toBe(2), WAIT);

    match.play("rock");
    await vi.waitFor(() => expect(seen.messages.map((m) => m.t)).toEqual(["commit", "reveal", "commit", "reveal"]), WAIT);
    peer.send({ t: "reveal", move: "paper", nonce });
    await vi.waitFor(() => expect(match.state.round).toBe(3), WAIT);
    expect(match.state.wins).toEqual([1, 1]);
  });
});

describe("LinkRemote in turn games", () => {
  it("sends each move and applies the person's moves; commit, reveal and unknown types are ignored", async () => {
    const { match, peer, seen } = againstPeer(TicTacToeGame, 0);
    match.play(4);
    await vi.waitFor(() => expect(seen.messages).toEqual([{ t: "move", move: 4 }]), WAIT);
    peer.send({ t: "commit", h: "00" });
    peer.send({ t: "reveal", move: 0, nonce: "x" });
    peer.send({ t: "wave" });
    peer.send({ t: "move", move: 0 });
    await vi.waitFor(() => expect(match.state.board[0]).toBe(1), WAIT);
    expect(match.outcome).toBeNull();
  });

  it.each<[string, Game<any, any>, unknown]>([
    ["an occupied cell", TicTacToeGame, 4],
    ["a move without a value", TicTacToeGame, undefined],
    ["a chess move of the wrong shape", ChessGame, { from: 3, to: [] }],
    ["an illegal chess move", ChessGame, { from: "e7", to: "e2" }],
  ])("forfeits the person who sends %s", async (_, game, move) => {
    const { match, peer } = againstPeer(game, 1);
    if (game === TicTacToeGame) {
      peer.send({ t: "move", move: 4 });
      await vi.waitFor(() => expect(match.humanToMove).toBe(true), WAIT);
      match.play(0);
    }
    peer.send(move === undefined ? { t: "move" } : { t: "move", move });
    await vi.waitFor(() => expect(match.outcome).not.toBeNull(), WAIT);
    expect(match.opponentLeft).toBe(true);
  });

  it("passes flags both ways: the person's flag is their timeout, and the user's runs out as a flag message", async () => {
    const first = againstPeer(ChessGame, 0);
    first.peer.send({ t: "flag" });
    await vi.waitFor(() => expect(first.match.timedOut).toBe("them"), WAIT);

    const second = againstPeer(ChessGame, 0);
    second.match.flag();
    await vi.waitFor(() => expect(second.seen.messages).toEqual([{ t: "flag" }]), WAIT);
    expect(second.match.timedOut).toBe("me");
  });
});

describe("LinkRemote when the person or the user leaves", () => {
  it.each([
    ["says bye", (peer: MemoryLink) => peer.send({ t: "bye" })],
    ["closes the link", (peer: MemoryLink) => peer.close()],
  ])("a person who %s during a match forfeits as gone, once, and the rematch channel is left", async (_, leave) => {
    const { match, link, peer } = againstPeer(TicTacToeGame, 0);
    const onLeft = vi.fn();
    const channel = new RematchChannel(link, { onBoth: vi.fn(), onLeft, onTimeout: vi.fn() });
    const gone = vi.fn();
    new LinkRemote(link, false).onGone(gone);
    leave(peer);
    await vi.waitFor(() => expect(match.opponentLeft).toBe(true), WAIT);
    peer.send({ t: "bye" });
    peer.close();
    await new Promise((r) => setTimeout(r, 10));
    expect(gone).toHaveBeenCalledTimes(1);
    expect(onLeft).toHaveBeenCalledTimes(1);
    expect(channel.left).toBe(true);
  });

  it("close says bye and ends the link; release says nothing, leaves the link open and hears nothing more", async () => {
    const closing = againstPeer(TicTacToeGame, 0);
    closing.match.close();
    await vi.waitFor(() => expect(closing.seen.closes()).toBe(1), WAIT);
    expect(closing.seen.messages).toEqual([{ t: "bye" }]);

    const releasing = againstPeer<RpsState, Throw>(RpsGame, 0);
    const gone = vi.fn();
    releasing.remote.onGone(gone);
    releasing.match.play("rock");
    // Released before the commitment is computed: it is never sent.
    releasing.match.release();
    await commitAs(releasing.peer, "paper");
    releasing.peer.send({ t: "bye" });
    await new Promise((r) => setTimeout(r, 30));
    expect(releasing.seen.messages).toEqual([]);
    expect(releasing.link.closed).toBe(false);
    expect(gone).not.toHaveBeenCalled();
    releasing.match.flag();
    expect(releasing.link.sent).toEqual([]);
  });
});
