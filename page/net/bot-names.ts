// Human first names for bots, and a picker that avoids recent repeats.

/** Five regional lists joined in order, each name kept at its first occurrence. */
export const botFirstNames: readonly string[] = [
  "Oliver", "Jack", "Harry", "George", "Charlie", "Alfie", "Oscar", "Archie", "Torvin", "Liam",
  "Connor", "Declan", "Euan", "Rhys", "Gareth", "Aidan", "Olivia", "Amelia", "Isla", "Emily",
  "Poppy", "Ava", "Grace", "Freya", "Holly", "Megan", "Niamh", "Aoife", "Ciara", "Siobhan",
  "Eilidh", "Cerys", "James", "Michael", "William", "Ethan", "Mason", "Tyler", "Jackson", "Ryan",
  "Dylan", "Nathan", "Caleb", "Brandon", "Austin", "Trevor", "Colton", "Zach", "Emma", "Sophia",
  "Madison", "Hannah", "Ashley", "Jessica", "Taylor", "Kayla", "Brooke", "Lauren", "Chloe", "Savannah",
  "Riley", "Jordan", "Paige", "Lucas", "Louis", "Hugo", "Théo", "Mathieu", "Antoine", "Julien",
  "Matteo", "Luca", "Marco", "Giovanni", "Davide", "Pablo", "Javier", "Diego", "Mateo", "Joao",
  "Tiago", "Camille", "Léa", "Manon", "Chiara", "Giulia", "Francesca", "Elena", "Lucía", "Carmen",
  "Marta", "Inês", "Beatriz", "Sophie", "Annika", "Greta", "Katharina", "Jonas", "Felix", "Maximilian",
  "Lukas", "Tobias", "Jan", "Pieter", "Daan", "Sven", "Lars", "Erik", "Henrik", "Anders",
  "Nils", "Mikael", "Piotr", "Tomasz", "Marek", "Jakub", "Hanna", "Lena", "Mia", "Sanne",
  "Fleur", "Ingrid", "Astrid", "Freja", "Maja", "Agnieszka", "Zofia", "Katarzyna", "Eva", "Petra",
  "Ilse", "Nikos", "Giorgos", "Andrei", "Mihai", "Luka", "Marko", "Stefan", "Dimitri", "Elina",
  "Katerina", "Ioana", "Maria", "Ana", "Milica", "Natalia", "Vera",
];

const recentLimit = 8;

/** Names handed out most recently, oldest first; lives as long as the page. */
export const recentBotNames: string[] = [];

/** A fresh first name: never one of the last eight given out. */
export function pickBotName(random: () => number = Math.random): string {
  let name: string;
  do {
    name = botFirstNames[Math.floor(random() * botFirstNames.length)];
  } while (recentBotNames.includes(name));
  recentBotNames.push(name);
  if (recentBotNames.length > recentLimit) recentBotNames.shift();
  return name;
}
