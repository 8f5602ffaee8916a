// The Location section's voyage card, loaded with the map when the section first shows it.
import { VoyageCard } from '../../navigation/screens';

export default function VoyageCardPart() {
  return <VoyageCard />;
}
