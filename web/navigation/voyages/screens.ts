// Underway trips and recorded voyages: the components.

export { UnderwayScreen, type UnderwayScreenProps } from './UnderwayScreen';
export { VoyageCard, voyageLine, voyageTitle } from './VoyageCard';
