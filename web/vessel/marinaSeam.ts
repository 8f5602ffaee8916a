// What the Alerts screen asks of the marina network: the alarms of this vessel that the
// staff of the user's marinas acknowledged, followed live. Until the marina work installs
// its half the user belongs to no marina, so "Your marina" lists nothing.

export interface MarinaAlarm {
  id: string;
  marinaId: string;
  /** The headline, else the category's label. */
  title: string;
  at: number;
  /** "Acknowledged by {marina} staff · {time}", with the note and " · resolved" when so. */
  ackLine: string;
  ackAt: number;
}

export interface MarinaAlarmSource {
  /**
   * Follows the marina-acknowledged alarms of the vessel within the last 7 days before
   * `now()`, newest acknowledgement first; answers the function that stops.
   */
  watchAcknowledgedAlarms(vid: string, now: () => number, onList: (list: MarinaAlarm[]) => void): () => void;
}

const source: MarinaAlarmSource = { watchAcknowledgedAlarms: () => () => {} };

export function marinaAlarmSource(): MarinaAlarmSource {
  return source;
}

export function installMarinaAlarmSource(patch: Partial<MarinaAlarmSource>): () => void {
  const before = { ...source };
  Object.assign(source, patch);
  return () => void Object.assign(source, before);
}
